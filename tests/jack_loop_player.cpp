// A JACK client of the tests' own that plays the built-in drum loop, again
// and again, into the ports named on its command line.
//
//   jack_loop_player LEFT_PORT RIGHT_PORT
#include <jack/jack.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "tools/drum_loop.h"

namespace {

struct Player {
    morvane::tools::DrumLoop loop = morvane::tools::makeDrumLoop();
    jack_port_t* out[2] = {};
    // Counts frames, not floats, and outlives each callback, so the next one resumes where the
    // last stopped.
    std::size_t at = 0;
};

int play(jack_nframes_t frames, void* arg)
{
    Player& p = *static_cast<Player*>(arg);
    float* left = static_cast<float*>(jack_port_get_buffer(p.out[0], frames));
    float* right = static_cast<float*>(jack_port_get_buffer(p.out[1], frames));
    const std::size_t length = p.loop.samples.size() / 2;
    // Samples are interleaved left then right, so frame 3 is read from indices 6 and 7. The
    // position wraps at the frame count, which lets the loop restart in the middle of a buffer.
    for (jack_nframes_t i = 0; i < frames; ++i, p.at = (p.at + 1) % length) {
        left[i] = p.loop.samples[2 * p.at];
        right[i] = p.loop.samples[2 * p.at + 1];
    }
    return 0;
}

// The signal handler does nothing but set this; volatile sig_atomic_t is the type that a handler
// may portably write.
volatile std::sig_atomic_t stopping = 0;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jack_loop_player LEFT_PORT RIGHT_PORT\n");
        return 2;
    }
    Player p;
    // With JackNoStartServer the open fails when no server is running, instead of launching one.
    jack_client_t* jack = jack_client_open("loop", JackNoStartServer, nullptr);
    if (!jack) {
        std::fprintf(stderr, "jack_loop_player: no JACK server\n");
        return 1;
    }
    p.out[0] = jack_port_register(jack, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    p.out[1] = jack_port_register(jack, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(jack, play, &p);
    std::signal(SIGTERM, [](int) { stopping = 1; });
    // The order matters: JACK connects ports only for an active client, and short-circuiting skips
    // activation if either registration returned null.
    if (!p.out[0] || !p.out[1] || jack_activate(jack) != 0 || jack_connect(jack, "loop:out_l", argv[1]) != 0 ||
        jack_connect(jack, "loop:out_r", argv[2]) != 0) {
        std::fprintf(stderr, "jack_loop_player: cannot play into %s and %s\n", argv[1], argv[2]);
        return 1;
    }
    while (!stopping) pause();
    jack_client_close(jack);
    return 0;
}
