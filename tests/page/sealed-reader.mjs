// Reads the page's sealed requests as the PC does, for the browser tests that check what a request
// carried: it knows the keys of the QR codes the tests opened (as the PC knows its own), sees each open
// request's page random on the wire, and tries them for a session it has not met yet (the session's id
// is the PC's nonce, the other half of the keys' salt), so it needs no answer.
import { gcm } from '../../page-libraries/node_modules/@noble/ciphers/aes.js';
import { hkdf } from '../../page-libraries/node_modules/@noble/hashes/hkdf.js';
import { sha256 } from '../../page-libraries/node_modules/@noble/hashes/sha2.js';
import { base64UrlDecode, base64UrlEncode, counterNonce, createSealing } from '../../webroot/js/seal.js';

const encoder = new TextEncoder();
const concat = (...parts) => Uint8Array.from(parts.flatMap(part => [...part]));

export function createSealedReader() {
  const sealing = createSealing({ gcm, hkdf, sha256, randomBytes: n => crypto.getRandomValues(new Uint8Array(n)) });
  const secrets = [];
  const pageRandoms = [];
  const sessions = new Map();  // session id (base64url) -> {pageKey, secret}

  const counterOf = bytes => Number(new DataView(bytes.buffer, bytes.byteOffset + 18, 8).getBigUint64(0));

  function tryOpen(pageKey, path, bytes) {
    const plain = sealing.aesGcmOpen(pageKey, counterNonce(1, counterOf(bytes)),
                                     concat(bytes.subarray(0, 26), encoder.encode(path)), bytes.subarray(26));
    if (!plain) return null;
    return new TextDecoder().decode(plain.subarray(2, 2 + ((plain[0] << 8) | plain[1])));
  }

  return {
    // The key text of a QR code's fragment (#k=...).
    addKey(text) {
      const bytes = base64UrlDecode(text);
      if (bytes && !secrets.some(s => base64UrlEncode(s) === text)) secrets.push(bytes);
    },
    // What a POST body ("s=...") to path carried:
    //   {kind: 'open', pageRandom}  |  {kind: 'request', session, counter, fields (URLSearchParams), text}
    //   | null when it is no sealed request this reader can open.
    read(path, body) {
      const field = new URLSearchParams(body || '').get('s');
      const bytes = field && base64UrlDecode(field);
      if (!bytes || bytes.length < 26 || bytes[0] !== 1) return null;
      if (bytes[1] === 0x4f) {
        const pageRandom = bytes.slice(2, 18);
        if (!pageRandoms.some(r => base64UrlEncode(r) === base64UrlEncode(pageRandom))) pageRandoms.push(pageRandom);
        return { kind: 'open', pageRandom: base64UrlEncode(pageRandom) };
      }
      if (bytes[1] !== 0x52) return null;
      const id = bytes.slice(2, 18);
      const session = base64UrlEncode(id);
      const known = sessions.get(session);
      let text = known ? tryOpen(known.pageKey, path, bytes) : null;
      for (const secret of known ? [] : secrets) {
        for (const pageRandom of pageRandoms) {
          const pageKey = sealing.hkdfSha256(secret, concat(id, pageRandom), encoder.encode('vantoro page to pc'), 32);
          text = tryOpen(pageKey, path, bytes);
          if (text !== null) {
            sessions.set(session, { pageKey, secret });
            break;
          }
        }
        if (text !== null) break;
      }
      if (text === null) return null;
      return { kind: 'request', session, counter: counterOf(bytes), fields: new URLSearchParams(text), text };
    },
  };
}
