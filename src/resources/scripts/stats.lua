-- Playback statistics overlay. The program toggles it and picks a page with
-- the script bindings "stats/display-stats-toggle" and
-- "stats/display-page-1" / "stats/display-page-2".
--   page 1: the file, its video and audio streams
--   page 2: timing, dropped frames and bit rates

local mp = require 'mp'

local shown = false
local page = 1
local timer = nil
local refresh = 0.5

local function prop(name, fallback)
    local v = mp.get_property_osd(name)
    if v == nil or v == '' then
        return fallback or 'n/a'
    end
    return v
end

local function line(label, value)
    return string.format('%s: %s', label, value)
end

local function page_one()
    local out = {
        '[1] File',
        line('Title', prop('media-title')),
        line('Format', prop('file-format')),
        line('Size', prop('file-size')),
        line('Duration', prop('duration')),
        '',
        line('Video', prop('video-codec')),
        line('Resolution', prop('width') .. 'x' .. prop('height')),
        line('Frame rate', prop('estimated-vf-fps')),
        '',
        line('Audio', prop('audio-codec-name')),
        line('Channels', prop('audio-params/channel-count')),
        line('Sample rate', prop('audio-params/samplerate')),
    }
    return table.concat(out, '\n')
end

local function page_two()
    local out = {
        '[2] Timing',
        line('Position', prop('time-pos')),
        line('Speed', prop('speed')),
        line('A/V sync', prop('avsync')),
        line('Dropped frames', prop('frame-drop-count', '0')),
        line('Decoder drops', prop('decoder-frame-drop-count', '0')),
        line('Video bit rate', prop('video-bitrate')),
        line('Audio bit rate', prop('audio-bitrate')),
        line('Cache', prop('demuxer-cache-duration')),
    }
    return table.concat(out, '\n')
end

local function text()
    if page == 2 then
        return page_two()
    end
    return page_one()
end

local function draw()
    mp.osd_message(text(), refresh + 0.2)
end

local function show()
    shown = true
    draw()
    if timer then
        timer:resume()
    else
        timer = mp.add_periodic_timer(refresh, draw)
    end
end

local function hide()
    shown = false
    if timer then
        timer:kill()
    end
    mp.osd_message('', 0)
end

mp.add_key_binding(nil, 'display-stats-toggle', function()
    if shown then hide() else show() end
end)

for n = 1, 2 do
    mp.add_key_binding(nil, 'display-page-' .. n, function()
        page = n
        if shown then draw() end
    end)
end

-- Lets a caller read the current page as text (script-message-to stats text).
mp.register_script_message('text', function()
    mp.commandv('print-text', text())
end)
