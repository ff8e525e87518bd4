// Text as the PC gets it: pieces of one request each, and the Backspace presses that delete a text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { BODY_LIMIT, backspacesFor, deletionUnits, liveEdit, mirrorEdit, splitText, wellFormed } from '../../../webroot/js/text.js';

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

  test('a cut that falls inside an emoji moves before it, wherever the emoji starts', () => {
    const lone = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;
    for (let offset = 0; offset < 12; offset++) {
      const text = 'a'.repeat(offset) + '😀'.repeat(1500);
      const parts = splitText(text);
      assert.ok(parts.length >= 2);
      assert.equal(parts.join(''), text);
      for (const part of parts) {
        assert.ok(!lone.test(part), 'a piece with half an emoji, offset ' + offset);
        assert.ok(Buffer.byteLength('text=' + encodeURIComponent(part)) <= BODY_LIMIT);
      }
    }
  });

  test('"send as you type" finds the same Backspace presses looking at the end only as over the whole text', () => {
    // The whole-text way: every deletion unit of what was sent, from its start.
    const reference = (sent, now) => {
      let same = 0;
      while (same < Math.min(now.length, sent.length) && now.charCodeAt(same) === sent.charCodeAt(same)) same++;
      if (same < sent.length) {
        let boundary = 0;
        for (const unit of deletionUnits(sent)) {
          if (boundary + unit.length > same) break;
          boundary += unit.length;
        }
        same = boundary;
      }
      const removed = sent.slice(same);
      return { backspaces: removed ? deletionUnits(removed).length : 0, added: now.slice(same) };
    };
    const pieces = ['a', 'é', '👋', '🏽', '❤', '\ufe0f', '1', '\u20e3', '🇩', '🇪', '\u200d', '💻', '🏴', '\u{e0067}', '\u{e007f}', ' '];
    let seed = 7;
    const random = n => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
    for (let round = 0; round < 400; round++) {
      let sent = '';
      for (let i = random(30); i > 0; i--) sent += pieces[random(pieces.length)];
      const cut = random(sent.length + 1);
      let now = sent.slice(0, cut);
      for (let i = random(3); i > 0; i--) now += pieces[random(pieces.length)];
      assert.deepEqual(liveEdit(sent, now), reference(sent, now), JSON.stringify([sent, now]));
    }
  });

  // [what, box as mirrored, floor (the box's length at the last page key), box now, Backspace presses, text, new floor]
  const mirrored = [
    ['no page key yet: as before', 'hello', 0, 'help', 2, 'p', 0],
    ['typing after the key', 'abc', 3, 'abcde', 0, 'de', 3],
    ['Backspace after the key deletes what came after it', 'abcde', 3, 'abcd', 1, '', 3],
    ['Backspace past the key deletes nothing there on the PC', 'abc', 3, 'a', 0, '', 1],
    ['past the key and typing: only the new text', 'abc', 3, 'ax', 0, 'x', 1],
    ['past the key with text after it: that text goes, the new comes', 'abcde', 3, 'ax', 2, 'x', 1],
    ['an edit before the key, the rest intact: stays in the box', 'abcde', 3, 'aXbcde', 0, '', 4],
    ['a selection across the key replaced', 'abcdef', 3, 'aZef', 3, 'Zef', 1],
    ['the whole box cleared by selecting all', 'abcde', 3, '', 2, '', 0],
  ];
  for (const [what, synced, floor, now, backspaces, added, next] of mirrored) {
    test('a mirrored stretch after a page key: ' + what, () => {
      assert.deepEqual(mirrorEdit(synced, floor, now), { backspaces, added, floor: next });
    });
  }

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
