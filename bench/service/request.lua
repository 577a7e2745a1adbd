-- wrk request script for the service: method, bearer token, a body read from
-- a file, and request paths taken in turn from a file (one per line).
--   WRK_METHOD  GET, POST or PUT
--   WRK_TOKEN   the bearer token
--   WRK_BODY    a file whose bytes are every request's body (optional)
--   WRK_PATHS   a file of request paths, used round robin (optional; else the URL's path)
local method = os.getenv("WRK_METHOD") or "GET"
local token = os.getenv("WRK_TOKEN")
local body = nil
local paths = {}
local next_path = 1

local function read_file(name)
  local file = assert(io.open(name, "rb"))
  local text = file:read("*a")
  file:close()
  return text
end

if os.getenv("WRK_BODY") then body = read_file(os.getenv("WRK_BODY")) end
if os.getenv("WRK_PATHS") then
  for line in io.lines(os.getenv("WRK_PATHS")) do
    if line ~= "" then paths[#paths + 1] = line end
  end
end

local headers = { ["Authorization"] = "Bearer " .. token }
if body then headers["Content-Type"] = "application/json" end

request = function()
  local path = nil
  if #paths > 0 then
    path = paths[next_path]
    next_path = next_path % #paths + 1
  end
  return wrk.format(method, path, headers, body)
end
