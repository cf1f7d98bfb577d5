-- The VST3 plugin in headless Ardour 7 (ardour7-lua), on a stereo track of a
-- new session at 44.1 kHz: its parameters as Ardour describes them, a
-- factory preset loaded from Ardour's list of the plugin's programs, the
-- latency Ardour sees then, after Delay 27 -> 128 and after Bypass, both
-- changed while the engine runs; then the session saved, and opened
-- again by a second run. Prints one line per finding for the calling test to
-- compare. (Closing a session that was opened again in the same process
-- hangs Ardour 7.3 as it joins its process threads, so each run has one.)
--
--   ardour7-lua ardour_vst3.lua create|reopen SESSION_DIR   (VST3_PATH names the build folder)
local mode, dir = arg[1], arg[2]
AudioEngine:set_backend("None (Dummy)", "", "")

if mode == "reopen" then
  assert(load_session(dir, "morvane"), "the saved session does not open")
  for route in Session:get_routes():iter() do
    if route:name() == "Shaped" then
      local reopened = route:nth_plugin(0)
      print(string.format("reopened %s Attack %g Delay %g latency %d", reopened:display_name(),
                          ARDOUR.LuaAPI.get_processor_param(reopened, 2, true),
                          ARDOUR.LuaAPI.get_processor_param(reopened, 10, true), reopened:signal_latency()))
    end
  end
  close_session()
  quit()
  return
end

assert(create_session(dir, "morvane", 44100), "no session")
local tracks = Session:new_audio_track(2, 2, nil, 1, "Shaped", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "kv morvane2", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "Ardour does not know the plugin")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "the plugin could not be added")

local shaper = plugin:to_insert():plugin(0)
for i = 0, shaper:parameter_count() - 1 do
  local _, d = shaper:get_parameter_descriptor(i, ARDOUR.ParameterDescriptor())
  print(string.format("parameter %d %s %g %g %g %s", i, shaper:parameter_label(i), d[2].lower, d[2].upper,
                      d[2].normal, shaper:parameter_is_input(i) and "input" or "output"))
end

-- Ardour hands a change to the processor with its next call.
local function set(index, value)
  ARDOUR.LuaAPI.set_processor_param(plugin, index, value)
  ARDOUR.LuaAPI.usleep(300000)
end

-- A factory preset chosen from Ardour's list of the plugin's programs.
local preset = shaper:preset_by_label("Softer attacks")
assert(preset and shaper:load_preset(preset), "no factory preset \"Softer attacks\"")
ARDOUR.LuaAPI.usleep(300000)
print(string.format("preset %s Master Gain %g Attack %g", preset.label, ARDOUR.LuaAPI.get_processor_param(plugin, 0, true),
                    ARDOUR.LuaAPI.get_processor_param(plugin, 2, true)))

print("latency " .. plugin:signal_latency())
set(10, 128)
print("latency after Delay 128 " .. plugin:signal_latency())
set(1, 1)
print("latency bypassed " .. plugin:signal_latency())
set(1, 0)
set(2, 100)
print("latency after Bypass off " .. plugin:signal_latency())
Session:save_state("")
close_session()

quit()
