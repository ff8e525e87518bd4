// What one keystroke of "Send as you type" costs the page, in Node.js: the edit the page works out for a
// Backspace and for a typed letter at the end of a box of n characters, each against the same at 100
// characters measured in this run. Not a test: it prints figures (best of 15 runs) and judges nothing.
// Usage: node tests/page/bench-page.mjs [another text.js, an older one say]
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const { liveEdit } = await import(process.argv[2] ? pathToFileURL(path.resolve(process.argv[2])).href : '../../webroot/js/text.js');

const PIECES = ['a', ' ', 'é', '日', '😀', '👋🏽', 'x', 'y', '\n'];

function boxOf(n) {
  let text = '';
  for (let i = 0; text.length < n; i++) text += PIECES[(i * 7) % PIECES.length];
  return text.slice(0, n).replace(/[\ud800-\udbff]$/, 'a');
}

function best(run) {
  let fastest = Infinity;
  for (let i = 0; i < 15; i++) {
    const start = performance.now();
    run();
    fastest = Math.min(fastest, performance.now() - start);
  }
  return fastest;
}

const sizes = [100, 1000, 20000, 50000, 100000];
const rows = sizes.map(n => {
  // Flat strings, as a text box's value is.
  const sent = boxOf(n);
  const shorter = JSON.parse(JSON.stringify(sent.slice(0, -1)));
  const longer = JSON.parse(JSON.stringify(sent + 'q'));
  return {
    n,
    backspace: best(() => liveEdit(sent, shorter)),
    letter: best(() => liveEdit(sent, longer)),
  };
});
console.log('Phone page, "Send as you type": one keystroke at the end of a box of n characters (Node.js ' + process.version + ')');
console.log('  characters   Backspace ms  ×100 chars   letter ms  ×100 chars');
for (const row of rows) {
  console.log('  ' + String(row.n).padStart(10) + '   ' + row.backspace.toFixed(4).padStart(12) +
              (row.backspace / rows[0].backspace).toFixed(1).padStart(12) + '   ' + row.letter.toFixed(4).padStart(9) +
              (row.letter / rows[0].letter).toFixed(1).padStart(12));
}
