// The page's seal time for one 1,000-character text (the goal is 2 ms or less), in Node.js with the same
// modules the page is given: printed by scripts/bench.sh, judged by nobody.
import { gcm } from '../../page-libraries/node_modules/@noble/ciphers/aes.js';
import { hkdf } from '../../page-libraries/node_modules/@noble/hashes/hkdf.js';
import { sha256 } from '../../page-libraries/node_modules/@noble/hashes/sha2.js';
import { createSealing } from '../../webroot/js/seal.js';

const randomBytes = n => crypto.getRandomValues(new Uint8Array(n));
const sealing = createSealing({ gcm, hkdf, sha256, randomBytes });
const session = { id: randomBytes(16), pageKey: randomBytes(32), pcKey: randomBytes(32), next: 1 };
// Mixed text as a phone sends it: letters, accents, emoji; 1,000 characters (UTF-16 units).
const text = 'Grüße, naïve café 😀 '.repeat(60).slice(0, 1000);
const fields = 'text=' + encodeURIComponent(text) + '&id=bench';

const percentile = (values, fraction) => values.slice().sort((a, b) => a - b)[Math.floor(fraction * (values.length - 1))];
const measure = count => {
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = performance.now();
    sealing.sealRequest(session, '/input', fields);
    times.push(performance.now() - start);
  }
  return times;
};
measure(50); // warm-up: the first calls compile the modules' code
const times = measure(500);
console.log('  page seal of 1,000 characters (node %s): p50 %s ms, p99 %s ms, first-call-cold excluded',
            process.version, percentile(times, 0.5).toFixed(3), percentile(times, 0.99).toFixed(3));
