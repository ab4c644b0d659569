-- Run after the user's init.lua has set up varsmith-lsp and config/.env is
-- open: waits for the server's diagnostics and writes the client's root and
-- each diagnostic to the file named by VARSMITH_OUT, one a line.
-- How long to wait before calling the server hung; nothing depends on speed.
local patience = 120000
local out = {}

local function run()
  local bufnr = vim.api.nvim_get_current_buf()
  assert(vim.wait(patience, function() return #vim.diagnostic.get(bufnr) > 0 end, 10),
         'no diagnostics came')
  local clients = vim.lsp.buf_get_clients(bufnr)
  local roots = {}
  for _, client in pairs(clients) do table.insert(roots, client.config.root_dir) end
  table.insert(out, 'root: ' .. table.concat(roots, ' '))
  local diagnostics = vim.diagnostic.get(bufnr)
  table.sort(diagnostics, function(a, b)
    if a.lnum ~= b.lnum then return a.lnum < b.lnum end
    return a.col < b.col
  end)
  local names = { 'error', 'warning', 'info', 'hint' }
  for _, d in ipairs(diagnostics) do
    table.insert(out, string.format('%d:%d-%d:%d %s %s', d.lnum + 1, d.col, d.end_lnum + 1, d.end_col,
                                    names[d.severity], d.message))
  end
end

local ok, problem = pcall(run)
if not ok then table.insert(out, 'lua error: ' .. tostring(problem)) end
vim.fn.writefile(out, os.getenv('VARSMITH_OUT'))
vim.cmd(ok and 'qa!' or 'cq!')
