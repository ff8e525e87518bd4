// Text as the PC gets it: pieces of one request each, and the Backspace presses that delete a text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { BODY_LIMIT, backspacesFor, deletionUnits, liveEdit, splitText, wellFormed } from '../../../webroot/js/text.js';

describe('text', () => {
  test('a long text is cut into pieces whose encoded body fits one request, never inside a character', () => {
    const pieces = ['a', ' ', '\n', 'é', '日', '😀', '👋🏽', '&', '+', '%'];
    let text = '';
    for (let i = 0; text.length < 30000; i++) text += pieces[(i * 7) % pieces.length];
    const parts = splitText(text);
    assert.ok(parts.length >= 4, 'parts: ' + parts.length);
    assert.equal(parts.join(''), text);
    for (const part of parts) {
      assert.ok(Buffer.byteLength('text=' + encodeURIComponent(part)) <= BODY_LIMIT);
      assert.doesNotThrow(() => encodeURIComponent(part), 'a piece cut inside a surrogate pair');
    }
    assert.deepEqual(splitText(''), ['']);
  });

  test('a lone half of a surrogate pair becomes U+FFFD, whole pairs stay', () => {
    assert.equal(wellFormed('a\ud83dz😀\ude00'), 'a\ufffdz😀\ufffd');
  });

  // What one Backspace deletes in a text field on the PC, as in Chromium's text fields (checked in a real
  // one by the page tests): an emoji with all that belongs to it, else one code point.
  const units = [
    ['plain letters', 'abc', ['a', 'b', 'c']],
    ['an emoji with a skin tone', 'a👋🏽', ['a', '👋🏽']],
    ['an emoji with a variation selector', '❤️x', ['❤️', 'x']],
    ['a keycap', '1️⃣#⃣', ['1️⃣', '#⃣']],
    ['flags: regional indicators in pairs', '🇩🇪🇫🇷', ['🇩🇪', '🇫🇷']],
    ['an odd regional indicator alone', '🇩🇪🇫', ['🇩🇪', '🇫']],
    ['a flag with tags', '🏴󠁧󠁢󠁳󠁣󠁴󠁿!', ['🏴󠁧󠁢󠁳󠁣󠁴󠁿', '!']],
    ['people joined by zero-width joiners, with skin tones', '👩🏽‍💻👨‍👩‍👧', ['👩🏽‍💻', '👨‍👩‍👧']],
    ['an accent typed after its letter goes alone', 'e\u0301', ['e', '\u0301']],
    ['a skin tone after a letter is a character of its own', 'a🏽', ['a', '🏽']],
    ['line breaks', 'a\n\nb', ['a', '\n', '\n', 'b']],
    ['characters beyond the first plane', '𝄞😀', ['𝄞', '😀']],
  ];
  for (const [name, text, expected] of units) {
    test('deletion units: ' + name, () => {
      assert.deepEqual(deletionUnits(text), expected);
      assert.equal(backspacesFor(text), expected.length);
    });
  }

  const edits = [
    ['typing at the end', 'hello', 'hello wo', 0, ' wo'],
    ['Backspace at the end', 'hello 👋', 'hello ', 1, ''],
    ['a selection of 300 characters deleted', 'keep ' + 'x'.repeat(300), 'keep ', 300, ''],
    ['an edit in the middle replays from there', 'abcdef', 'abXdef', 4, 'Xdef'],
    ['a skin tone removed deletes the emoji and types it again', 'hi 👋🏽', 'hi 👋', 1, '👋'],
    ['a skin tone added joins the emoji, as on the PC', 'hi 👋', 'hi 👋🏽', 0, '🏽'],
    ['one of two flags removed', '🇩🇪🇫🇷', '🇩🇪', 1, ''],
    ['unchanged', 'same', 'same', 0, ''],
  ];
  for (const [name, sent, now, backspaces, added] of edits) {
    test('live edit: ' + name, () => assert.deepEqual(liveEdit(sent, now), { backspaces, added }));
  }
});
