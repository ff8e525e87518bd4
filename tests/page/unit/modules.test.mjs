// The page's modules reach the browser only with the access token, which the page adds to each module's
// URL through the import map it writes: every module must be in that list, or the browser gets 403.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const webroot = path.join(root, 'webroot');
const noble = path.join(root, 'page-libraries/node_modules/@noble');
const importsOf = source => [...source.matchAll(/^import [^;]* from ['"]([^'"]+)['"];$/gm)].map(m => m[1]);

// The third-party modules as vantoro.html maps them: {bare: '@noble/ciphers/', names: ['aes', ...]}.
function libraryList(html) {
  const block = html.match(/var libraries = \{([^}]*)\}/);
  assert.ok(block, 'the list of libraries in vantoro.html');
  return [...block[1].matchAll(/'(@noble\/\w+\/)': \[([^\]]*)\]/g)]
    .map(([, bare, names]) => ({ bare, names: [...names.matchAll(/'([^']+)'/g)].map(m => m[1]) }));
}

test('the import map of the page lists exactly the modules there are, and every import names one', () => {
  const html = readFileSync(path.join(webroot, 'vantoro.html'), 'utf8');
  const list = html.match(/var modules = \[([^\]]*)\]/);
  assert.ok(list, 'the list of modules in vantoro.html');
  const listed = [...list[1].matchAll(/'([^']+)'/g)].map(m => 'js/' + m[1] + '.js').sort();
  const files = readdirSync(path.join(webroot, 'js')).filter(name => name.endsWith('.js')).map(name => 'js/' + name).sort();
  assert.deepEqual(listed, files);
  for (const file of ['vantoro.js', ...files]) {
    const source = readFileSync(path.join(webroot, file), 'utf8');
    for (const specifier of importsOf(source)) {
      if (specifier.startsWith('@noble/')) {
        const [, pkg, name] = specifier.match(/^@noble\/(\w+)\/(\w+)\.js$/);
        const listed = libraryList(html).find(l => l.bare === '@noble/' + pkg + '/');
        assert.ok(listed?.names.includes(name), `${file} imports ${specifier}, which the import map does not list`);
        continue;
      }
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), specifier));
      assert.ok(listed.includes(target), `${file} imports ${specifier}, which the import map does not list`);
    }
  }
});

// The build copies the files cmake/PageLibraries.cmake lists; the page maps the files vantoro.html lists.
// Both lists are the same, and every import of a listed file names another listed one, or the browser
// would ask for a file that is not there (or not with the token).
test('the third-party modules of the import map are the ones the build copies, and their imports are too', () => {
  const html = readFileSync(path.join(webroot, 'vantoro.html'), 'utf8');
  const mapped = libraryList(html).flatMap(({ bare, names }) => names.map(name => bare.split('/')[1] + '/' + name + '.js'));
  const cmake = readFileSync(path.join(root, 'cmake/PageLibraries.cmake'), 'utf8')
    .match(/set\(VANTORO_PAGE_LIBRARY_FILES([^)]*)\)/)[1].trim().split(/\s+/);
  assert.deepEqual([...mapped].sort(), [...cmake].sort());
  assert.equal(mapped.length, 9);
  for (const file of mapped) {
    for (const specifier of importsOf(readFileSync(path.join(noble, file), 'utf8'))) {
      assert.ok(specifier.startsWith('./'), `${file} imports ${specifier}`);
      const target = path.posix.join(path.posix.dirname(file), specifier);
      assert.ok(mapped.includes(target), `${file} imports ${target}, which is not copied and mapped`);
    }
  }
});
