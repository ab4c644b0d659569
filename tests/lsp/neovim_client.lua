-- Drives varsmith-lsp from Neovim's own client: opens the env file, waits for
-- its diagnostics, formats the buffer, asks for completion on a new line, and
-- writes what it saw to the file named by VARSMITH_OUT, one fact a line.
local server = os.getenv('VARSMITH_LSP')
local env_file = os.getenv('VARSMITH_ENV_FILE')
local out_file = os.getenv('VARSMITH_OUT')
-- How long to wait for an answer before calling the server hung; nothing
-- depends on it being fast.
local patience = 120000
local out = {}

local function run()
  vim.cmd('edit ' .. vim.fn.fnameescape(env_file))
  local bufnr = vim.api.nvim_get_current_buf()
  local published = false
  local default = vim.lsp.handlers['textDocument/publishDiagnostics']
  vim.lsp.handlers['textDocument/publishDiagnostics'] = function(err, result, ctx, config)
    default(err, result, ctx, config)
    published = true
  end
  local client_id = vim.lsp.start_client({
    name = 'varsmith',
    cmd = { server },
    root_dir = vim.fn.fnamemodify(env_file, ':h'),
    flags = { debounce_text_changes = 0 },
  })
  assert(client_id, 'the client did not start')
  vim.lsp.buf_attach_client(bufnr, client_id)
  assert(vim.wait(patience, function() return published end, 10), 'no diagnostics came')

  local diagnostics = vim.diagnostic.get(bufnr)
  table.sort(diagnostics, function(a, b)
    if a.lnum ~= b.lnum then return a.lnum < b.lnum end
    if a.col ~= b.col then return a.col < b.col end
    return a.message < b.message
  end)
  local names = { 'error', 'warning', 'info', 'hint' }
  for _, d in ipairs(diagnostics) do
    table.insert(out, string.format('%d:%d-%d:%d %s %s', d.lnum + 1, d.col, d.end_lnum + 1, d.end_col,
                                    names[d.severity], d.message))
  end

  vim.lsp.buf.formatting_sync(nil, patience)
  table.insert(out, 'formatted:')
  for _, line in ipairs(vim.api.nvim_buf_get_lines(bufnr, 0, -1, false)) do
    table.insert(out, line)
  end

  vim.api.nvim_buf_set_lines(bufnr, -1, -1, false, { 'N' })
  local last = vim.api.nvim_buf_line_count(bufnr) - 1
  local responses = vim.lsp.buf_request_sync(bufnr, 'textDocument/completion', {
    textDocument = { uri = vim.uri_from_bufnr(bufnr) },
    position = { line = last, character = 1 },
  }, patience)
  local labels = {}
  for _, response in pairs(responses or {}) do
    local items = response.result and (response.result.items or response.result) or {}
    for _, item in ipairs(items) do
      table.insert(labels, item.label .. ' (' .. (item.detail or '') .. ')')
    end
  end
  table.sort(labels)
  table.insert(out, 'completion: ' .. table.concat(labels, ', '))
end

local ok, problem = pcall(run)
if not ok then table.insert(out, 'lua error: ' .. tostring(problem)) end
vim.fn.writefile(out, out_file)
vim.cmd(ok and 'qa!' or 'cq!')
