// Loaded before the reference servers with `node --require`: the tool servers' SDK calls the
// Web Crypto API through the global `crypto`, which Node.js gives every program from 19 on
// but Node.js 18 (Debian 12's) only on request. Where it is missing, it is node:crypto's own.
if (globalThis.crypto === undefined) {
  globalThis.crypto = require("node:crypto").webcrypto;
}
