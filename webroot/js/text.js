// Text as the PC receives it: pieces that fit one request, and how many Backspace presses delete a text.

// The server refuses url-encoded bodies over 8,192 bytes. A text's fields are sealed on the way: padded
// to 64 bytes, 42 bytes of header and tag, then base64url (4/3) behind "s=", so the fields may take
// 6,078 bytes; a text's own field stays below 6,000, with room to spare for its id and "private".
export const BODY_LIMIT = 6000;

// encodeURIComponent throws on a lone surrogate; such a half character becomes U+FFFD instead.
export function wellFormed(text) {
  if (typeof text.toWellFormed === 'function') return text.toWellFormed();
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) { out += text[i] + text[i + 1]; i++; continue; }
    }
    out += (unit >= 0xd800 && unit <= 0xdfff) ? '\ufffd' : text[i];
  }
  return out;
}

const UNRESERVED = /[A-Za-z0-9\-_.!~*'()]/;

// Bytes that encodeURIComponent makes of one code point: unreserved ASCII stays, every other UTF-8 byte
// becomes "%XX".
function encodedSize(codePoint) {
  if (codePoint < 0x80) return UNRESERVED.test(String.fromCharCode(codePoint)) ? 1 : 3;
  if (codePoint < 0x800) return 6;
  if (codePoint < 0x10000) return 9;
  return 12;
}

// Splits text into pieces whose encoded form fits one request body of `limit` bytes. Cuts fall only
// between code points, never inside a surrogate pair, so every piece is valid UTF-8 on the PC.
export function splitText(text, limit = BODY_LIMIT - 'text='.length) {
  const pieces = [];
  let start = 0;
  let size = 0;
  for (let i = 0; i < text.length;) {
    const codePoint = text.codePointAt(i);
    const bytes = encodedSize(codePoint);
    if (size + bytes > limit) {
      pieces.push(text.slice(start, i));
      start = i;
      size = 0;
    }
    size += bytes;
    i += codePoint > 0xffff ? 2 : 1;
  }
  pieces.push(text.slice(start));
  return pieces;
}

export function countCodePoints(text) {
  let count = 0;
  for (const _ of text) count++;
  return count;
}

export function plural(count, one, many) {
  return count.toLocaleString('en-US') + ' ' + (count === 1 ? one : many);
}

// One line for a list: line breaks and tabs as visible marks, at most `max` code points.
export function preview(text, max) {
  const flat = text.replace(/\r\n|\r|\n/g, ' ⏎ ').replace(/\t/g, ' ⇥ ');
  const chars = Array.from(flat);
  return chars.length > max ? chars.slice(0, max).join('') + '…' : flat;
}

// ---- what one Backspace deletes on the PC

// Text fields on the PC (browsers, Word, the rich edit control) delete an emoji with everything that
// belongs to it in one press: a skin tone (👋🏽), a variation selector (❤️), a keycap (1️⃣), a flag (two
// regional indicators, or a black flag with tags), people joined by zero-width joiners (👩‍💻). Anything
// else goes one code point a press, an accent typed after its letter too. Deleting a text with one press
// too many would eat a character in front of it, one too few would leave a piece of it.
const ZWJ = 0x200d;
const KEYCAP = 0x20e3;
const isVariationSelector = cp => (cp >= 0xfe00 && cp <= 0xfe0f) || (cp >= 0xe0100 && cp <= 0xe01ef);
const isSkinTone = cp => cp >= 0x1f3fb && cp <= 0x1f3ff;
const isRegionalIndicator = cp => cp >= 0x1f1e6 && cp <= 0x1f1ff;
const isTag = cp => cp >= 0xe0020 && cp <= 0xe007f;
const PICTOGRAPHIC = /\p{Extended_Pictographic}/u;
const isPictographic = cp => PICTOGRAPHIC.test(String.fromCodePoint(cp));

// Where the deletion unit that ends at codePoints[end - 1] begins.
function unitStart(codePoints, end) {
  let start = end - 1;
  for (;;) {
    let codePoint = codePoints[start];
    if (isTag(codePoint)) {
      while (start > 0 && isTag(codePoints[start])) start--;
      codePoint = codePoints[start];
    }
    if (codePoint === KEYCAP && start > 0) {
      start--;
      if (isVariationSelector(codePoints[start]) && start > 0) start--;
      codePoint = codePoints[start];
    }
    if (isVariationSelector(codePoint) && start > 0) codePoint = codePoints[--start];
    if (isSkinTone(codePoint) && start > 0 && isPictographic(codePoints[start - 1])) codePoint = codePoints[--start];
    if (isRegionalIndicator(codePoint)) {
      let run = 0;  // regional indicators before this one: they pair from the start of the run
      while (start - run > 0 && isRegionalIndicator(codePoints[start - run - 1])) run++;
      if (run % 2 === 1) start--;
      return start;
    }
    // An emoji joined to the one before it: the whole sequence is one.
    if (start >= 2 && codePoints[start - 1] === ZWJ && isPictographic(codePoint)) {
      start -= 2;
      continue;
    }
    return start;
  }
}

// The text cut where the PC's Backspace would cut it, first unit first.
export function deletionUnits(text) {
  const codePoints = Array.from(text, character => character.codePointAt(0));
  const units = [];
  for (let end = codePoints.length; end > 0;) {
    const start = unitStart(codePoints, end);
    units.push(String.fromCodePoint(...codePoints.slice(start, end)));
    end = start;
  }
  return units.reverse();
}

// How many Backspace presses delete `removed`, a text that ends where the PC's cursor is.
export function backspacesFor(removed) {
  return deletionUnits(removed).length;
}

// A code point that can belong to the deletion unit of the one before it, or join one after it.
const joins = cp => isTag(cp) || cp === KEYCAP || isVariationSelector(cp) || isSkinTone(cp) ||
                    isRegionalIndicator(cp) || cp === ZWJ || isPictographic(cp);
const isHighSurrogate = unit => unit >= 0xd800 && unit <= 0xdbff;

// A place at or before `at` where a deletion unit surely begins: the start of a code point that joins
// nothing. What comes after it is cut the same whether the text before it is there or not, so only the
// end of a long text needs to be looked at, however long it is.
function unitBoundaryBefore(text, at) {
  while (at > 0) {
    const start = at >= 2 && isHighSurrogate(text.charCodeAt(at - 2)) && !isHighSurrogate(text.charCodeAt(at - 1)) ? at - 2 : at - 1;
    if (!joins(text.codePointAt(start))) return start;
    at = start;
  }
  return 0;
}

// What "send as you type" sends when the box changed from `sent` (what the PC holds) to `now`: the
// Backspace presses that delete what changed and the text typed after them. The common start is cut
// back to the start of a deletion unit, so that a skin tone removed from 👋🏽 deletes the whole emoji on
// the PC and types 👋 again, as the box shows. Its cost grows with the change, not with the text.
export function liveEdit(sent, now) {
  let same = 0;
  // Typing and deleting at the end, the usual case, is found without a loop over the text.
  if (now.length <= sent.length && sent.startsWith(now)) same = now.length;
  else if (now.startsWith(sent)) same = sent.length;
  else {
    const max = Math.min(now.length, sent.length);
    while (same < max && now.charCodeAt(same) === sent.charCodeAt(same)) same++;
  }
  if (same === sent.length) return { backspaces: 0, added: now.slice(same) };
  if (same > 0 && isHighSurrogate(sent.charCodeAt(same - 1))) same--;  // not inside a pair
  const from = unitBoundaryBefore(sent, same);
  const units = deletionUnits(sent.slice(from));
  let boundary = from;
  let kept = 0;
  for (const unit of units) {
    if (boundary + unit.length > same) break;
    boundary += unit.length;
    kept++;
  }
  return { backspaces: units.length - kept, added: now.slice(boundary) };
}

// "Send as you type" after a key of the page: the box mirrors the PC's text only after `floor`, the
// length of what the box held when the last page key went (an arrow or a Backspace from the page moves
// the PC's cursor or text in a way the box cannot follow). What the box changed from `synced` to `now`
// is sent as Backspace presses and text, never deleting on the PC what lies before the floor; returns
// {backspaces, added, floor} with the floor for `now`.
export function mirrorEdit(synced, floor, now) {
  const stretch = synced.slice(floor);
  if (now.startsWith(synced.slice(0, floor))) return { ...liveEdit(stretch, now.slice(floor)), floor };
  // The edit reaches before the floor. Inside what lies before it, it stays in the box; reaching into the
  // stretch or to the end, the stretch goes on the PC and what the box holds from the edit on is typed
  // in its place.
  let same = 0;
  while (same < floor && now.charCodeAt(same) === synced.charCodeAt(same)) same++;
  let suffix = 0;
  const most = Math.min(now.length, synced.length) - same;
  while (suffix < most && now.charCodeAt(now.length - 1 - suffix) === synced.charCodeAt(synced.length - 1 - suffix)) suffix++;
  if (suffix > 0 && synced.length - suffix <= floor) return { backspaces: 0, added: '', floor: floor + now.length - synced.length };
  return { backspaces: stretch ? backspacesFor(stretch) : 0, added: now.slice(same), floor: same };
}
