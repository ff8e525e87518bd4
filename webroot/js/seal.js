// Sealed requests, the page's side: a session opened with the key from the QR code's fragment, every
// request's fields sealed under the page's key of that session, every answer opened under the PC's.
// The forms and the key derivation are the PC's (server/SealedSessions.h): both must agree byte for byte,
// which the tests check with a vector file that each side made for the other.
//
// The cipher and the key derivation are audited third-party modules (@noble/ciphers, @noble/hashes),
// handed in by the caller, so that nothing here implements a primitive and the tests can give them
// fixed random bytes.

const VERSION = 1;
const OPEN_REQUEST = 0x4f; // 'O'
const OPEN_ANSWER = 0x6f; // 'o'
const REQUEST = 0x52; // 'R'
const ANSWER = 0x41; // 'A'
const PAGE_TO_PC = 1;
const PC_TO_PAGE = 2;
const RANDOM_SIZE = 16;
const HEADER_SIZE = 2 + RANDOM_SIZE + 8;
const TAG_SIZE = 16;
// A request's fields are padded to a multiple of this many bytes, so that a short text's length does
// not show on the wire.
export const PADDING = 64;

const encoder = new TextEncoder();
const decoder = new TextDecoder();

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';

export function base64UrlEncode(bytes) {
  let text = '';
  let bits = 0;
  let count = 0;
  for (const byte of bytes) {
    bits = ((bits << 8) | byte) & 0xffff;
    count += 8;
    while (count >= 6) {
      count -= 6;
      text += ALPHABET[(bits >> count) & 63];
    }
  }
  if (count > 0) text += ALPHABET[(bits << (6 - count)) & 63];
  return text;
}

// null for anything that is not the one encoding of some bytes.
export function base64UrlDecode(text) {
  if (typeof text !== 'string' || text.length % 4 === 1) return null;
  const out = [];
  let bits = 0;
  let count = 0;
  for (const c of text) {
    const value = ALPHABET.indexOf(c);
    if (value < 0) return null;
    bits = ((bits << 6) | value) & 0xffff;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push((bits >> count) & 255);
    }
  }
  if ((bits & ((1 << count) - 1)) !== 0) return null;
  return Uint8Array.from(out);
}

function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function counterBytes(counter) {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setBigUint64(0, BigInt(counter));
  return out;
}

function readCounter(bytes, at) {
  return Number(new DataView(bytes.buffer, bytes.byteOffset + at, 8).getBigUint64(0));
}

export function counterNonce(direction, counter) {
  const nonce = new Uint8Array(12);
  nonce[3] = direction;
  nonce.set(counterBytes(counter), 4);
  return nonce;
}

function sameBytes(a, b) {
  return a.length === b.length && a.every((byte, i) => byte === b[i]);
}

// primitives: { gcm, hkdf, sha256 } from @noble/ciphers/aes.js, @noble/hashes/hkdf.js and
// @noble/hashes/sha2.js; randomBytes(n): n bytes from crypto.getRandomValues.
export function createSealing({ gcm, hkdf, sha256, randomBytes }) {
  const aesGcmSeal = (key, nonce, aad, plain) => gcm(key, nonce, aad).encrypt(plain);
  // null when the tag does not match.
  const aesGcmOpen = (key, nonce, aad, sealed) => {
    try {
      return gcm(key, nonce, aad).decrypt(sealed);
    } catch {
      return null;
    }
  };
  const hkdfSha256 = (inputKey, salt, info, length) => hkdf(sha256, inputKey, salt, info, length);

  // A fresh open request for route; keep `pageRandom` for its answer.
  function openRequest(secret, route) {
    const pageRandom = randomBytes(RANDOM_SIZE);
    const nonce = randomBytes(12);
    const header = concat(Uint8Array.of(VERSION, OPEN_REQUEST), pageRandom, nonce);
    const openKey = hkdfSha256(secret, new Uint8Array(0), encoder.encode('vantoro open'), 32);
    const sealed = aesGcmSeal(openKey, nonce, concat(header, encoder.encode(route)), new Uint8Array(0));
    return { field: base64UrlEncode(concat(header, sealed)), pageRandom };
  }

  // The session that the PC's answer to an open opens, or null when it is not that open's answer.
  function takeOpenAnswer(secret, pageRandom, route, answer) {
    const bytes = base64UrlDecode(answer);
    if (!bytes || bytes.length < HEADER_SIZE + TAG_SIZE || bytes[0] !== VERSION || bytes[1] !== OPEN_ANSWER ||
        readCounter(bytes, 2 + RANDOM_SIZE) !== 0) {
      return null;
    }
    const id = bytes.slice(2, 2 + RANDOM_SIZE);
    const salt = concat(id, pageRandom);
    const pageKey = hkdfSha256(secret, salt, encoder.encode('vantoro page to pc'), 32);
    const pcKey = hkdfSha256(secret, salt, encoder.encode('vantoro pc to page'), 32);
    const aad = concat(bytes.subarray(0, HEADER_SIZE), encoder.encode(route), pageRandom);
    const plain = aesGcmOpen(pcKey, counterNonce(PC_TO_PAGE, 0), aad, bytes.subarray(HEADER_SIZE));
    if (!plain || !sameBytes(plain, Uint8Array.of(0, 200, ...encoder.encode('open')))) return null;
    return { id, pageKey, pcKey, next: 1 };
  }

  // The request's field and its counter; the session's counter moves on. A retry sends the same field.
  function sealRequest(session, route, fields) {
    const counter = session.next++;
    const text = encoder.encode(fields);
    const plain = new Uint8Array(Math.ceil((text.length + 2) / PADDING) * PADDING);
    plain[0] = text.length >> 8;
    plain[1] = text.length & 255;
    plain.set(text, 2);
    const header = concat(Uint8Array.of(VERSION, REQUEST), session.id, counterBytes(counter));
    const sealed = aesGcmSeal(session.pageKey, counterNonce(PAGE_TO_PC, counter), concat(header, encoder.encode(route)),
                              plain);
    return { field: base64UrlEncode(concat(header, sealed)), counter };
  }

  // { status, body } of the PC's answer to the request with counter, or null when it does not open.
  function openAnswer(session, route, counter, answer) {
    const bytes = base64UrlDecode(answer);
    if (!bytes || bytes.length < HEADER_SIZE + TAG_SIZE || bytes[0] !== VERSION || bytes[1] !== ANSWER ||
        !sameBytes(bytes.subarray(2, 2 + RANDOM_SIZE), session.id)) {
      return null;
    }
    const aad = concat(bytes.subarray(0, HEADER_SIZE), encoder.encode(route), counterBytes(counter));
    const plain = aesGcmOpen(session.pcKey, counterNonce(PC_TO_PAGE, readCounter(bytes, 2 + RANDOM_SIZE)), aad,
                             bytes.subarray(HEADER_SIZE));
    if (!plain || plain.length < 2) return null;
    return { status: (plain[0] << 8) | plain[1], body: decoder.decode(plain.subarray(2)) };
  }

  return { aesGcmSeal, aesGcmOpen, hkdfSha256, openRequest, takeOpenAnswer, sealRequest, openAnswer };
}
