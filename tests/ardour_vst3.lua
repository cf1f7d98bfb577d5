-- The VST3 plugin in headless Ardour 7 (ardour7-lua), on a stereo track of a
-- session at 44.1 kHz, in three runs:
--   create  a new session: the plugin's parameters as Ardour describes them,
--           the frames in Ardour's calls, two factory presets loaded from
--           Ardour's list of the plugin's programs (the second, Neutral, puts
--           every setting back), Attack set to 100 while the engine runs,
--           the session saved;
--   play    the session again, with a region on the track by then (the
--           calling test puts it there): FRAMES frames of the master bus
--           exported from each START in turn, with the plugin as it is,
--           after Delay 27 -> 128, with Bypass on and after Bypass off
--           again, each change made while the engine runs, and the latency
--           Ardour sees before each export; saved;
--   reopen  the settings and latency the saved session restores;
--   export  a session as it was saved (one of 0.9.0's, the calling test
--           copies it in): FRAMES frames of the master bus exported from
--           START as the plugin restored itself, and the latency before.
-- Prints one line per finding for the calling test to compare. (Closing a
-- session that was opened again in the same process hangs Ardour 7.3 as it
-- joins its process threads, so each run opens one.)
--
--   ardour7-lua ardour_vst3.lua create|reopen SESSION_DIR
--   ardour7-lua ardour_vst3.lua play SESSION_DIR EXPORT_DIR FRAMES START...
--   ardour7-lua ardour_vst3.lua export SESSION_DIR EXPORT_DIR FRAMES START
-- (VST3_PATH names the build folder.)
local mode, dir = arg[1], arg[2]
AudioEngine:set_backend("None (Dummy)", "", "")

-- Ardour hands a change to the processor with its next call. The plugin
-- tells a latency the change gives on the UI thread, with the values Ardour
-- hands on to its controller there; headless, Ardour does that only as it
-- reads a value it changed (its editor reads them all the time), so the
-- script reads the one it changed, as the editor would.
local function settle(plugin, index)
  assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine stopped calling")
  ARDOUR.LuaAPI.usleep(300000)
  ARDOUR.LuaAPI.get_processor_param(plugin, index, true)
end

local function set(plugin, index, value)
  ARDOUR.LuaAPI.set_processor_param(plugin, index, value)
  settle(plugin, index)
end

local function shaper_on_track()
  return Session:route_by_name("Shaped"):nth_plugin(0)
end

-- Exports go through a preset of the test's own: 32-bit float WAV at the
-- session's rate (Ardour's "BWAV 32float Export" format), no normalising,
-- no dither, nothing trimmed or added.
local preset_id = "4f0d8a5e-6c1b-4e2a-9f3d-7b5c1e9a2d60"
local function write_export_preset()
  local folder = ARDOUR.user_config_directory(-1) .. "/export"
  os.execute("mkdir -p '" .. folder .. "'")
  local file = assert(io.open(folder .. "/kv-morvane2-test.preset", "w"))
  file:write([[<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="]] .. preset_id .. [[" name="kv morvane2 test">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="/tmp"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
]])
  file:close()
end

-- FRAMES frames from START, into EXPORT_DIR/NAME/.
local function export(name, start, frames, into)
  local folder = into .. "/" .. name
  os.execute("mkdir -p '" .. folder .. "'")
  local e = Session:simple_export()
  e:set_name(name)
  e:set_folder(folder)
  e:set_range(start, start + frames)
  assert(e:set_preset(preset_id), "Ardour does not know the test's export preset")
  assert(e:run_export(), "the export of " .. name .. " failed")
end

if mode == "create" then
  assert(create_session(dir, "morvane", 44100), "no session")
  local tracks = Session:new_audio_track(2, 2, nil, 1, "Shaped", ARDOUR.PresentationInfo.max_order,
                                         ARDOUR.TrackMode.Normal, true)
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, "kv morvane2", ARDOUR.PluginType.VST3, "")
  assert(not plugin:isnil(), "Ardour does not know the plugin")
  assert(tracks:front():add_processor_by_index(plugin, 0, nil, true) == 0, "the plugin could not be added")

  local shaper = plugin:to_insert():plugin(0)
  for i = 0, shaper:parameter_count() - 1 do
    local _, d = shaper:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
    print(string.format("parameter %d %s %g %g %g %s", i, shaper:parameter_label(i), d[2].lower, d[2].upper,
                        d[2].normal, shaper:parameter_is_input(i) and "input" or "output"))
  end
  print("block " .. Session:get_block_size())
  for _, label in ipairs({ "Softer attacks", "Neutral" }) do
    local preset = shaper:preset_by_label(label)
    assert(preset and shaper:load_preset(preset), "no factory preset " .. label)
    assert(ARDOUR.LuaAPI.wait_for_process_callback(4, 10000), "the engine stopped calling")
    ARDOUR.LuaAPI.usleep(300000)
    print(string.format("preset %s Master Gain %g Attack %g", label, ARDOUR.LuaAPI.get_processor_param(plugin, 0, true),
                        ARDOUR.LuaAPI.get_processor_param(plugin, 2, true)))
  end
  set(plugin, 2, 100)
  Session:save_state("")
elseif mode == "play" then
  local into, frames = arg[3], tonumber(arg[4])
  assert(load_session(dir, "morvane"), "the saved session does not open")
  write_export_preset()
  local plugin = shaper_on_track()
  local exported = 0
  -- The next export, from the START the calling test gives for it.
  local function export_next(name, state)
    exported = exported + 1
    print("latency" .. state .. " " .. plugin:signal_latency())
    export(name, tonumber(arg[4 + exported]), frames, into)
  end
  print("block " .. Session:get_block_size())
  export_next("shaped", "")
  set(plugin, 10, 128)
  export_next("delay128", " after Delay 128")
  set(plugin, 1, 1)
  export_next("bypassed", " bypassed")
  set(plugin, 1, 0)
  export_next("bypass-off", " after Bypass off")
  Session:save_state("")
elseif mode == "export" then
  assert(load_session(dir, "morvane"), "the saved session does not open")
  write_export_preset()
  local plugin = shaper_on_track()
  settle(plugin, 2)
  print("block " .. Session:get_block_size())
  print(string.format("released %s Attack %g latency %d", plugin:display_name(),
                      ARDOUR.LuaAPI.get_processor_param(plugin, 2, true), plugin:signal_latency()))
  export("released", tonumber(arg[5]), tonumber(arg[4]), arg[3])
else
  assert(load_session(dir, "morvane"), "the saved session does not open")
  local reopened = shaper_on_track()
  settle(reopened, 10)
  print(string.format("reopened %s Attack %g Delay %g latency %d", reopened:display_name(),
                      ARDOUR.LuaAPI.get_processor_param(reopened, 2, true),
                      ARDOUR.LuaAPI.get_processor_param(reopened, 10, true), reopened:signal_latency()))
end
close_session()
quit()
