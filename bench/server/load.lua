-- wrk script for quorvel-server: each request carries a seeded user's bearer token.
-- Arguments: tokens file, mode ("empty", "list" or "update"), last_sync for the polls, and
-- optionally where in the users the walk starts.
-- "empty" and "list" check that every answer holds 0 or 10 shares; any other answer counts
-- as an error in the summary line.

local threads = {}
local next_id = 0

function setup(thread)
    thread:set("id", next_id)
    next_id = next_id + 1
    table.insert(threads, thread)
end

local function encode(text)
    return (text:gsub("[^%w%-_%.~]", function(c)
        return string.format("%%%02X", string.byte(c))
    end))
end

function init(args)
    users = {}
    for line in io.lines(args[1]) do
        local user, token, share = line:match("^(%d+)\t(%S+)\t(%d+)$")
        if user then
            users[#users + 1] = { id = user, token = token, share = share }
        end
    end
    mode = args[2]
    last_sync = encode(args[3] or "")
    step = 0
    errors = 0
    -- Threads walk the users from different places so that they do not poll in step; a
    -- second wrk against another server process starts further on (fourth argument).
    offset = (tonumber(args[4]) or 0) + id * math.floor(#users / 2 + 1)
end

function request()
    step = step + 1
    local user = users[((offset + step) % #users) + 1]
    local body
    if mode == "update" then
        -- A different text every time, so that every push is a real change and a write.
        local text = "<p>edit " .. id .. "-" .. step .. "</p>"
        body = "action=update_shared_widget&user_id=" .. user.id .. "&share_id=" .. user.share ..
            "&content=" .. encode(text) .. "&widget_data=" ..
            encode('{"type":"postit","title":"Bench","content":"' .. text .. '"}')
    else
        body = "action=check_all_updates&user_id=" .. user.id .. "&last_sync=" .. last_sync
    end
    return wrk.format("POST", "/api.sync.php", {
        ["Content-Type"] = "application/x-www-form-urlencoded",
        ["Authorization"] = "Bearer " .. user.token,
    }, body)
end

function response(status, headers, body)
    if status ~= 200 or not body:find('"success":true', 1, true) then
        errors = errors + 1
        return
    end
    if mode ~= "update" then
        local _, items = body:gsub('{"id":', "")
        if items ~= (mode == "list" and 10 or 0) then
            errors = errors + 1
        end
    end
end

function done(summary, latency, requests)
    local failed = 0
    local mode = "?"
    for _, thread in ipairs(threads) do
        failed = failed + thread:get("errors")
        mode = thread:get("mode")
    end
    io.write(string.format(
        "RESULT mode=%s requests=%d req/s=%.0f p50=%.2fms p90=%.2fms p99=%.2fms max=%.2fms errors=%d socket_errors=%d\n",
        mode, summary.requests, summary.requests / (summary.duration / 1e6),
        latency:percentile(50) / 1000, latency:percentile(90) / 1000,
        latency:percentile(99) / 1000, latency.max / 1000, failed,
        summary.errors.connect + summary.errors.read + summary.errors.write +
        summary.errors.timeout))
end
