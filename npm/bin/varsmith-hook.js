#!/usr/bin/env node
require("../hook.js");
