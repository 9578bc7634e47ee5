// Every repository path the docs name in code (fenced blocks and inline code
// spans) must exist, so that a renamed or moved file does not leave the docs
// pointing at nothing.
//
//   node --test tests/docs/
//
// A token counts as a repository path when it starts with one of the top-level
// folders below, at the start of a word (not inside a longer path or URL).
// A trailing ":line" and punctuation are dropped, and so are trailing
// placeholder segments ("<file>", "...", "…"); a trailing segment with a "*"
// must match at least one entry of its folder. Tokens that still hold a
// placeholder or glob ("<", "*", "{") are skipped.
//
// Page module URLs the host serves from a plugin package
// ("plugins/<package>/www/<file>") must name a file of that package too.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

const PREFIXES = ['HalvaneLib/', 'Plugins/', 'tools/', 'tests/', 'docs/', 'examples/', 'app/', 'bench/',
                  'cmake/', '.ci/'];
// Files a doc tells the reader to create, by the doc that does: the worked
// "Torch" package of the plugin guide is not part of the repository.
const TO_CREATE = { 'docs/writing-a-plugin.md': ['Plugins/halvane-plugin-torch/'] };

const escaped = PREFIXES.map((p) => p.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')).join('|');
// Not preceded by a path or word character, so "build/bin/…", "../tests/",
// "HalvaneLib/www/tests/" and "app://localhost/docs/" do not start a token.
const TOKEN = new RegExp(`(?<![\\w./~$:@-])(?:${escaped})[^\\s\`'"(),;|\\[\\]]*`, 'g');

// The code of a Markdown text: fenced blocks and inline code spans, each
// with the line it starts on.
function codeOf(markdown) {
  const pieces = [];
  const lines = markdown.split('\n');
  let fence = null;
  let paragraph = [];
  const flush = () => {
    if (paragraph.length === 0) return;
    const text = paragraph.map((l) => l.text).join('\n');
    const span = /(`+)([\s\S]*?[^`])\1(?!`)/g;
    for (let match; (match = span.exec(text)) !== null;) {
      const line = paragraph[0].number + text.slice(0, match.index).split('\n').length - 1;
      pieces.push({ line, code: match[2] });
    }
    paragraph = [];
  };
  lines.forEach((text, index) => {
    const number = index + 1;
    const marker = /^\s*(`{3,}|~{3,})/.exec(text);
    if (fence) {
      if (marker && marker[1][0] === fence[0] && marker[1].length >= fence.length) fence = null;
      else pieces.push({ line: number, code: text });
      return;
    }
    if (marker) {
      flush();
      fence = marker[1];
      return;
    }
    if (text.trim() === '') flush();
    else paragraph.push({ text, number });
  });
  flush();
  return pieces;
}

const isPlaceholder = (segment) => segment === '...' || segment === '…' || /^<[^>]*>$/.test(segment);

// The repository path a raw token names, or null when it cannot be checked.
function pathOf(token) {
  let path = token.replace(/:\d+(?:-\d+)?$/, '').replace(/[.,:;!?>]+$/, '');
  const segments = path.split('/');
  if (segments[segments.length - 1] === '') segments.pop();
  while (segments.length > 1 && isPlaceholder(segments[segments.length - 1])) segments.pop();
  path = segments.join('/');
  const last = segments[segments.length - 1];
  const head = segments.slice(0, -1).join('/');
  if (/[<*{]/.test(head)) return null;
  if (/[<{]/.test(last)) return null;
  return path;
}

function globMatches(path) {
  const folder = dirname(path);
  const pattern = path.slice(folder.length + 1);
  const regex = new RegExp('^' + pattern.split('*').map((p) => p.replace(/[.+?^${}()|[\]\\]/g, '\\$&')).join('.*') + '$');
  const absolute = join(root, folder);
  if (!existsSync(absolute) || !statSync(absolute).isDirectory()) return false;
  return readdirSync(absolute).some((name) => regex.test(name));
}

function exists(path) {
  return path.includes('*') ? globMatches(path) : existsSync(join(root, path));
}

function docFiles() {
  const docs = readdirSync(join(root, 'docs')).filter((n) => n.endsWith('.md')).map((n) => join(root, 'docs', n));
  return [join(root, 'README.md'), ...docs];
}

// A page module URL the host serves from a plugin package:
// "plugins/<package>/www/<file>" is the package's "Plugins/<package>/www/<file>".
const MODULE_URL = /(?<![\w./~$:@-])plugins\/([\w.-]+)\/www\/([^\s`'"()<>,;|]+)/g;

test('the extraction reads code only, drops line numbers and placeholders', () => {
  const sample = [
    'Plain text naming tools/not-code.txt is not read.',
    'See `tools/halvane/RunCommand.cpp:177` and ``docs/page-api.md``, and `Plugins/<package>/www/`.',
    '',
    '```sh',
    'node --test HalvaneLib/www/tests/ build/bin/halvane app://localhost/docs/x',
    'cp HalvaneLib/Platform/gtk/LoopbackMediaRelay.* examples/kitchen-sink/www/....',
    '```',
    'A span `Plugins/halvane-plugin-file/www/…` after the fence.',
  ].join('\n');
  const found = [];
  for (const { line, code } of codeOf(sample)) {
    for (const match of code.matchAll(TOKEN)) {
      const path = pathOf(match[0]);
      if (path !== null) found.push(`${line}:${path}`);
    }
  }
  assert.deepEqual(found, [
    '2:tools/halvane/RunCommand.cpp',
    '2:docs/page-api.md',
    '5:HalvaneLib/www/tests',
    '6:HalvaneLib/Platform/gtk/LoopbackMediaRelay.*',
    '6:examples/kitchen-sink/www',
    '8:Plugins/halvane-plugin-file/www',
  ]);
  for (const entry of found) assert.ok(exists(entry.slice(entry.indexOf(':') + 1)), entry);
  assert.ok(!exists('HalvaneLib/Platform/gtk/NoSuchFile.*'));
  assert.ok(!exists('tools/no-such-folder'));
});

test('every repository path named in the docs exists', () => {
  const missing = [];
  let checked = 0;
  for (const file of docFiles()) {
    const name = relative(root, file);
    for (const { line, code } of codeOf(readFileSync(file, 'utf8'))) {
      for (const match of code.matchAll(TOKEN)) {
        const path = pathOf(match[0]);
        if (path === null) continue;
        if ((TO_CREATE[name] || []).some((folder) => (path + '/').startsWith(folder))) continue;
        checked += 1;
        if (!exists(path)) missing.push(`${name}:${line}: ${path}`);
      }
    }
  }
  assert.ok(checked > 0, 'no repository path found in the docs: the extraction is broken');
  assert.equal(missing.length, 0, `${missing.length} path(s) named in the docs do not exist:\n  ${missing.join('\n  ')}`);
});

test('every plugin page module URL named in the docs is a file of its package', () => {
  const missing = [];
  let checked = 0;
  for (const file of docFiles()) {
    const name = relative(root, file);
    for (const { line, code } of codeOf(readFileSync(file, 'utf8'))) {
      for (const match of code.matchAll(MODULE_URL)) {
        const path = pathOf(`Plugins/${match[1]}/www/${match[2]}`);
        if (path === null) continue;
        checked += 1;
        if (!exists(path)) missing.push(`${name}:${line}: ${match[0]} (${path})`);
      }
    }
  }
  assert.ok(checked > 0, 'no plugin page module URL found in the docs: the extraction is broken');
  assert.equal(missing.length, 0, `${missing.length} page module URL(s) named in the docs name no file:\n  ${missing.join('\n  ')}`);
});
