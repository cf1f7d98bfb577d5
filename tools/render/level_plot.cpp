/*
 * Turns a level trace into a picture by handing a child gnuplot one self-contained script, then
 * judges the result by its exit status and by the two ends of the file it drew. plotLevels drives
 * the rest: it ties the child's input to a pipe, its output to the pending file and its messages
 * to a temporary file, sends what plotScript returns, closes the pipe and waits. Failures are
 * thrown as ToolErrors that carry the target's name. Nothing here commits the pending file; the
 * caller does so once plotLevels has returned.
 */
#include "tools/render/level_plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tools/render/tool_error.h"

// Declared outside the namespace so that it names the C library's variable; gnuplot is started
// with this process's own environment.
extern char** environ;

namespace morvane::tools {

namespace {

// Both the script and the checks of the finished picture use this size, so a terminal that drew
// another size would be refused.
constexpr std::uint32_t kPictureWidth = 1400, kPictureHeight = 1100;

// Each line of `title` quoted, joined by gnuplot's newlines.
std::string gnuplotTitle(const std::string& title)
{
    std::string joined;
    std::istringstream lines(title);
    // Splitting comes before quoting, since gnuplotQuoted would turn a newline into '?'. Two lines
    // a and b become 'a' . "\n" . 'b'. Even an empty line is quoted to two characters, so `joined`
    // is empty only before the first.
    for (std::string line; std::getline(lines, line);)
        joined += (joined.empty() ? "" : " . \"\\n\" . ") + gnuplotQuoted(line);
    return joined;
}

// Debian's gnuplot-nox offers pngcairo (antialiased, with fonts) and the
// older png terminal, either of which will do, and svg.
std::string terminalFor(Picture picture)
{
    const std::string size = " size " + std::to_string(kPictureWidth) + "," + std::to_string(kPictureHeight);
    // With noenhanced, an underscore or caret in a file name is drawn as it is instead of being
    // read as markup.
    const std::string font = " font 'DejaVu Sans,11' noenhanced\n";
    if (picture == Picture::kSvg) return "set terminal svg" + size + font;
    // The choice is left to gnuplot at run time, because only it knows its terminals; strstrt
    // gives 0 where the name does not occur.
    return "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n  set terminal pngcairo" + size + font +
           "} else {\n  set terminal png" + size + " noenhanced\n}\n";
}

// The rows go into the data block $levels because several plot commands read them, which inline
// data on standard input would not allow. Columns 1 to 6 are those of traceRows, so a change of
// their order there must be followed here. Boxes are centred on their x while a row holds its
// point's start, hence the shift by half a point.
std::string plotScript(Picture picture, const LevelTrace& trace, PointRange range, const std::string& title)
{
    const double from = range.first * trace.pointSeconds();
    // `last` is one past the final point, so this is where that point ends and its box fits whole.
    const double to = range.last * trace.pointSeconds();
    std::ostringstream script;
    script << terminalFor(picture)
           << "set datafile separator ','\n"
              "$levels << EOD\n"
           << traceRows(trace, range)
           << "EOD\n"
              "set multiplot layout 3,1 title "
           << gnuplotTitle(title)
           << "\n"
              "set lmargin 11\n"
              "set rmargin 4\n"
              "set grid\n"
              "set key top right horizontal\n"
              // room above the highest value for the key
              "set offsets 0, 0, graph 0.15, 0\n"
              "set xrange ["
           << from << ":" << to
           << "]\n"
              "set ylabel 'level (dBFS, peak per 5 ms)'\n"
              "set yrange ["
           << kSilentDbfs - 10.0
           << "<*:*]\n"
              "plot $levels using 1:2 with lines lw 2 lc rgb '#a8a8a8' title 'input', \\\n"
              "     $levels using 1:3 with lines lw 1.2 lc rgb '#1f5fbf' title 'output'\n"
              "set ylabel 'change (dB)'\n"
              "set yrange [-40<*:*<40]\n"
              "set xzeroaxis lt -1\n"
              "set style fill solid 1.0 noborder\n"
              "set boxwidth "
           << trace.pointSeconds()
           << " absolute\n"
              "plot $levels using ($1+"
           << trace.pointSeconds() / 2
           << "):4:($4 >= 0 ? 0x2a9d3f : 0xc0392b) with boxes lc rgb variable notitle, \\\n"
              "     NaN with boxes lc rgb '#2a9d3f' title 'lifted', NaN with boxes lc rgb '#c0392b' title 'cut', \\\n"
              // a line that is always there, so that a window without a change still draws
              "     0 with lines lt -1 notitle\n"
              // the meters' scales bound the axis, which shows at least +-6 dB
              "set xlabel 'time (s)'\n"
              "set ylabel 'gain (dB, lift and cut)'\n"
              "set yrange ["
           << engine::kCutScale.minimumDb << "<*<-6:6<*<" << engine::kLiftScale.maximumDb
           << "]\n"
              "plot $levels using ($1+"
           << trace.pointSeconds() / 2
           << "):5 with boxes lc rgb '#2a9d3f' title 'lift', \\\n"
              "     $levels using ($1+"
           << trace.pointSeconds() / 2
           << "):6 with boxes lc rgb '#c0392b' title 'cut'\n"
              "unset multiplot\n";
    return script.str();
}

// A PNG opens with its signature and closes with its IEND chunk: no data,
// the type and its CRC.
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr char kPngEnd[] = "IEND\xae\x42\x60\x82";

// Each byte is widened before its shift, as a promoted int could overflow at 24 bits. The bytes 00
// 00 05 78 give 5 * 256 + 120 = 1400.
std::uint32_t bigEndian32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// What a whole picture opens and closes with.
bool wholePng(const std::string& head, const std::string& tail)
{
    auto u32 = [&](std::size_t at) { return bigEndian32(reinterpret_cast<const unsigned char*>(head.data() + at)); };
    // The header chunk follows the 8 signature bytes: its length at 8, its type at 12, then width
    // at 16 and height at 20. The strings must be long enough for these offsets, which
    // requireWholePicture sees to.
    return head.compare(0, 8, kPngSignature) == 0 && head.compare(12, 4, "IHDR") == 0 && u32(16) == kPictureWidth &&
           u32(20) == kPictureHeight && tail.compare(tail.size() - 8, 8, kPngEnd, 8) == 0;
}

bool wholeSvg(const std::string& head, const std::string& tail)
{
    const std::string size =
        "width=\"" + std::to_string(kPictureWidth) + "\" height=\"" + std::to_string(kPictureHeight) + "\"";
    // The closing tag must be found before rfind is used, since adding 6 to npos would wrap
    // around. After the tag only newlines may follow.
    return head.compare(0, 5, "<?xml") == 0 && head.find(size) != std::string::npos &&
           tail.find("</svg>") != std::string::npos &&
           tail.find_first_not_of("\n", tail.rfind("</svg>") + 6) == std::string::npos;
}

// A whole picture of the size asked for: its opening (the PNG signature and
// header chunk, the SVG declaration and size) and its end (the PNG end
// chunk, the closing svg tag), so that a picture cut short by a full disk
// replaces nothing.
void requireWholePicture(const PendingFile& file, Picture picture)
{
    constexpr off_t kHead = 256, kTail = 16;
    struct stat st {};
    std::string head(kHead, '\0'), tail(kTail, '\0');
    // gnuplot wrote through a duplicate of this descriptor, so the shared file position stands
    // where it stopped; pread takes its own offsets and leaves that position alone. The size test
    // comes first, so the tail's offset cannot be negative and both reads can be full.
    const bool readable = ::fstat(file.descriptor(), &st) == 0 && st.st_size > kHead + kTail &&
                          ::pread(file.descriptor(), head.data(), kHead, 0) == kHead &&
                          ::pread(file.descriptor(), tail.data(), kTail, st.st_size - kTail) == kTail;
    if (!readable || !(picture == Picture::kSvg ? wholeSvg(head, tail) : wholePng(head, tail)))
        throw fileError(file.target() + ": gnuplot did not draw a whole picture (is the disk full?); nothing replaced");
}

// The first line that is not empty, without leading blanks and cut at 255 characters; an empty
// string when there is none.
std::string firstLineOf(std::FILE* file)
{
    char line[256] = "";
    // The child moved the file position it shares with this stream, so reading has to go back to
    // the start.
    std::rewind(file);
    while (std::fgets(line, sizeof line, file))
        if (line[0] != '\n') break;
    line[std::strcspn(line, "\n")] = '\0';
    return line + std::strspn(line, " \t");
}

}  // namespace

bool gnuplotAvailable()
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    // Empty entries of PATH are skipped, and an unset PATH finds nothing.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((std::filesystem::path(folder) / "gnuplot").c_str(), X_OK) == 0) return true;
    return false;
}

// Inside single quotes gnuplot takes a backslash literally and a doubled quote as one, so it's
// becomes 'it''s'. The cast keeps UTF-8 bytes from 0x80 up from counting as control characters
// where char is signed.
std::string gnuplotQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "''";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            quoted += '?';
        else
            quoted += c;
    }
    return quoted + "'";
}

Picture pictureOf(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower is undefined for negative values, so the characters pass through as unsigned char.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (path == "-" || extension.empty() || extension == ".png") return Picture::kPng;
    if (extension == ".svg") return Picture::kSvg;
    throw usageError("--plot " + path + ": gnuplot draws .png or .svg pictures, not " + extension);
}

void plotLevels(PendingFile& png, Picture picture, const LevelTrace& trace, PointRange range, const std::string& title)
{
    int script[2];
    // A file rather than a second pipe takes the messages: however many gnuplot writes, it never
    // blocks on them while this process is still sending the script.
    std::FILE* messages = std::tmpfile();
    if (!messages) throw fileError(png.target() + ": cannot start gnuplot");
    // Close-on-exec keeps the pipe's own descriptors out of the child. With a copy of the write
    // end there, gnuplot would never see its input end. The duplicates made below as 0, 1 and 2
    // stay open.
    if (::pipe2(script, O_CLOEXEC) != 0) {
        std::fclose(messages);
        throw fileError(png.target() + ": cannot start gnuplot");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, script[0], 0);
    posix_spawn_file_actions_adddup2(&actions, png.descriptor(), 1);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(messages), 2);
    char program[] = "gnuplot";
    char* argv[] = {program, nullptr};
    pid_t child = 0;
    // The error number is the return value, not errno; where it is not 0 there is no child to
    // write to or wait for.
    const int spawned = ::posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(script[0]);
    // Should gnuplot stop reading early, its exit status says why.
    if (spawned == 0) writeFully(script[1], plotScript(picture, trace, range, title));
    ::close(script[1]);
    int status = 0;
    // The write end must be closed before this wait, or gnuplot would go on waiting for more
    // script and neither process would end.
    const bool finished = spawned == 0 && ::waitpid(child, &status, 0) == child;
    const std::string reason = firstLineOf(messages);
    std::fclose(messages);
    if (spawned != 0) throw fileError(png.target() + ": cannot run gnuplot (" + std::strerror(spawned) + ")");
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw fileError(png.target() + ": gnuplot failed" + (reason.empty() ? "" : " (" + reason + ")"));
    // The check needs a file that can be read back at any offset, so it is left out for a stream.
    if (!png.stream()) requireWholePicture(png, picture);
}

}  // namespace morvane::tools
