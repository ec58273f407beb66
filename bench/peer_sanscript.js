// The peer half of bench/peer_compare.sh: converts every line of a file from ITRANS to
// Devanagari with one Sanscript.t call per line, the same work qolu-cli translit does per line.
// Usage: node bench/peer_sanscript.js INPUT OUTPUT
// Prints "loop_ns=N lines=M" for the conversion loop alone; the caller times the whole command.
'use strict';

const fs = require('fs');
const Sanscript = require('@indic-transliteration/sanscript');

const [input, output] = process.argv.slice(2);
if (!input || !output) {
  process.stderr.write('usage: node peer_sanscript.js INPUT OUTPUT\n');
  process.exit(2);
}

const text = fs.readFileSync(input, 'utf8');
const lines = text.split('\n');
if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();

const out = new Array(lines.length);
const start = process.hrtime.bigint();
for (let i = 0; i < lines.length; i++) out[i] = Sanscript.t(lines[i], 'itrans', 'devanagari');
const loopNs = process.hrtime.bigint() - start;

fs.writeFileSync(output, out.length ? out.join('\n') + '\n' : '');
process.stdout.write(`loop_ns=${loopNs} lines=${lines.length}\n`);
