// Runs one posting step against a Chromium browser over its DevTools socket.
//
//   node cdp_runtime.mjs <DevTools address> <step file> [--stdin]
//
// An address of "-" is read from QUILLMERE_DEVTOOLS_ADDRESS instead: the agent browser's
// address carries its relay's token, which a command line would show to every account.
//
// The step file's text is the body of an async function with `browser` and `input`
// (the JSON read from standard input with --stdin). It prints one line:
// {"ok": true, "value": <what the body returned>} or {"ok": false, "error": <text>}.
//
// `browser` offers:
//   cdp(method, params, sessionId)   one DevTools command (page commands with a session)
//   sleep(ms)
//   pages.list()                     [{pageId, targetId, url, title}] of the open pages
//   page(pageId)                     {evaluate(expression), waitForSelector(selector, {timeout}),
//                                     goto(url), click(selector), type(selector, text), url()}
// A pageId is the first 8 hexadecimal digits of the page's target id, as a number.
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {join} from 'node:path';

function loadWebSocket() {
  const folders = [join(process.argv[1], '..', 'node_modules')];
  for (const f of (process.env.QUILLMERE_NODE_MODULES || '').split(':')) if (f) folders.push(f);
  for (const folder of folders) {
    try {
      const require = createRequire(join(folder, 'noop.js'));
      return require(require.resolve('ws', {paths: [folder]}));
    } catch (e) {
      // try the next folder
    }
  }
  if (globalThis.WebSocket) return globalThis.WebSocket;
  throw new Error('the "ws" package of the posting runtime is missing');
}

function print(answer) {
  let line;
  try {
    line = JSON.stringify(answer);
  } catch (e) {
    line = JSON.stringify({ok: false, error: 'The step returned a value that is not JSON: ' + e.message});
  }
  process.stdout.write(line + '\n');
}

async function main() {
  const [given, stepFile, flag] = process.argv.slice(2);
  const address = given === '-' ? (process.env.QUILLMERE_DEVTOOLS_ADDRESS || '') : given;
  delete process.env.QUILLMERE_DEVTOOLS_ADDRESS;
  if (!address) throw new Error('no DevTools address was given');
  const body = readFileSync(stepFile, 'utf8');
  let input = null;
  if (flag === '--stdin') {
    const chunks = [];
    for await (const chunk of process.stdin) chunks.push(chunk);
    const text = Buffer.concat(chunks).toString('utf8');
    input = text.trim() ? JSON.parse(text) : null;
  }
  const WebSocket = loadWebSocket();
  const socket = new WebSocket(address);
  await new Promise((resolve, reject) => {
    const onOpen = () => resolve();
    const onError = e => reject(new Error('could not reach the browser: ' + (e && e.message ? e.message : e)));
    if (socket.on) {
      socket.on('open', onOpen);
      socket.on('error', onError);
    } else {
      socket.addEventListener('open', onOpen);
      socket.addEventListener('error', onError);
    }
  });
  let nextId = 1;
  const waiting = new Map();
  const onMessage = data => {
    const message = JSON.parse(typeof data === 'string' ? data : (data.data !== undefined ? data.data : data.toString()));
    const entry = message.id !== undefined ? waiting.get(message.id) : undefined;
    if (!entry) return;
    waiting.delete(message.id);
    if (message.error) entry.reject(new Error(message.error.message || JSON.stringify(message.error)));
    else entry.resolve(message.result || {});
  };
  if (socket.on) socket.on('message', onMessage);
  else socket.addEventListener('message', onMessage);

  const cdp = (method, params = {}, sessionId) => new Promise((resolve, reject) => {
    const id = nextId++;
    waiting.set(id, {resolve, reject});
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    socket.send(JSON.stringify(message));
  });
  const sleep = ms => new Promise(r => setTimeout(r, ms));
  const pageIdOf = targetId => parseInt(String(targetId).slice(0, 8), 16);
  const listPages = async () => {
    const {targetInfos} = await cdp('Target.getTargets', {});
    return (targetInfos || []).filter(t => t.type === 'page' && /^[0-9A-Fa-f]{8}/.test(t.targetId))
      .map(t => ({pageId: pageIdOf(t.targetId), targetId: t.targetId, url: t.url, title: t.title}));
  };
  const sessions = new Map();
  const sessionOf = async pageId => {
    const pages = await listPages();
    const page = pages.find(p => p.pageId === Number(pageId) || p.targetId === pageId);
    if (!page) throw new Error('No page with id ' + pageId);
    if (!sessions.has(page.targetId)) {
      const {sessionId} = await cdp('Target.attachToTarget', {targetId: page.targetId, flatten: true});
      sessions.set(page.targetId, sessionId);
    }
    return sessions.get(page.targetId);
  };
  const evaluate = async (pageId, expression) => {
    const sessionId = await sessionOf(pageId);
    const r = await cdp('Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true}, sessionId);
    if (r.exceptionDetails) {
      const d = r.exceptionDetails;
      throw new Error((d.exception && d.exception.description) || d.text || 'the page script failed');
    }
    return r.result ? r.result.value : undefined;
  };
  const page = pageId => ({
    pageId,
    evaluate: expression => evaluate(pageId, expression),
    url: () => evaluate(pageId, 'location.href'),
    goto: async url => {
      const sessionId = await sessionOf(pageId);
      await cdp('Page.navigate', {url}, sessionId);
    },
    waitForSelector: async (selector, options = {}) => {
      const timeout = options.timeout || 10000;
      const started = Date.now();
      while (Date.now() - started < timeout) {
        const found = await evaluate(pageId, '!!document.querySelector(' + JSON.stringify(selector) + ')')
          .catch(() => false);
        if (found) return true;
        await sleep(100);
      }
      throw new Error('Timed out waiting for ' + selector);
    },
    click: selector => evaluate(pageId, '(() => { const e = document.querySelector(' + JSON.stringify(selector) +
      '); if (!e) throw new Error("nothing to click: " + ' + JSON.stringify(selector) + '); e.click(); return true; })()'),
    type: (selector, text) => evaluate(pageId, '(() => { const e = document.querySelector(' + JSON.stringify(selector) +
      '); if (!e) throw new Error("nothing to type in: " + ' + JSON.stringify(selector) + '); e.focus(); e.value = ' +
      JSON.stringify(text) + '; e.dispatchEvent(new Event("input", {bubbles: true})); return true; })()'),
  });
  const browser = {cdp, sleep, pages: {list: listPages}, page};

  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  let answer;
  try {
    const value = await new AsyncFunction('browser', 'input', body)(browser, input);
    answer = {ok: true, value: value === undefined ? null : value};
  } catch (e) {
    answer = {ok: false, error: e && e.message ? e.message : String(e)};
  }
  print(answer);
  try {
    socket.close();
  } catch (e) {
    // closing is best effort
  }
  process.exit(0);
}

main().catch(e => {
  print({ok: false, error: e && e.message ? e.message : String(e)});
  process.exit(1);
});
