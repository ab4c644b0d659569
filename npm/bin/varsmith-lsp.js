#!/usr/bin/env node
require("../launcher.js").run("varsmith-lsp");
