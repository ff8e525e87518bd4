// The page's modules reach the browser only with the access token, which the page adds to each module's
// URL through the import map it writes: every module must be in that list, or the browser gets 403.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const webroot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../webroot');

test('the import map of the page lists exactly the modules there are, and every import names one', () => {
  const html = readFileSync(path.join(webroot, 'vantoro.html'), 'utf8');
  const list = html.match(/var modules = \[([^\]]*)\]/);
  assert.ok(list, 'the list of modules in vantoro.html');
  const listed = [...list[1].matchAll(/'([^']+)'/g)].map(m => 'js/' + m[1] + '.js').sort();
  const files = readdirSync(path.join(webroot, 'js')).filter(name => name.endsWith('.js')).map(name => 'js/' + name).sort();
  assert.deepEqual(listed, files);
  for (const file of ['vantoro.js', ...files]) {
    const source = readFileSync(path.join(webroot, file), 'utf8');
    for (const [, specifier] of source.matchAll(/^import [^;]* from '([^']+)';$/gm)) {
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), specifier));
      assert.ok(listed.includes(target), `${file} imports ${specifier}, which the import map does not list`);
    }
  }
});
