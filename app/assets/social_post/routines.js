// The posting routines: one async function per step, each given (browser, A, S): the
// browser handle, the routine arguments and the step state. A step returns
// {ok, error, done, result, s, retry, stuck, needsUser, saw, url}.
const ROUTINES_VERSION = 2;

const PLATFORM_PAGES = {
  x: {compose: 'https://x.com/compose/post', editor: '[data-testid=tweetTextarea_0]',
      submit: '[data-testid=tweetButton]', home: 'https://x.com/home'},
  instagram: {compose: 'https://www.instagram.com/', editor: 'div[aria-label="Write a caption..."]',
              submit: 'div[role=dialog] div[role=button]', home: 'https://www.instagram.com/'},
  facebook: {compose: 'https://business.facebook.com/latest/composer', editor: 'div[contenteditable=true]',
             submit: 'div[aria-label=Publish]', home: 'https://business.facebook.com/latest/'},
  linkedin: {compose: 'https://www.linkedin.com/feed/?shareActive=true', editor: 'div.ql-editor',
             submit: 'button.share-actions__primary-action', home: 'https://www.linkedin.com/feed/'},
  youtube: {compose: 'https://studio.youtube.com/', editor: '#textbox', submit: '#done-button',
            home: 'https://studio.youtube.com/'},
  reddit: {compose: 'https://www.reddit.com/submit', editor: 'textarea[name=title]', submit: 'button[type=submit]',
           home: 'https://www.reddit.com/'},
};

async function openPage(browser, S, address) {
  if (S.pageId !== undefined && S.pageId !== null) {
    const page = browser.page(S.pageId);
    await page.goto(address);
    return S.pageId;
  }
  const before = new Set((await browser.pages.list()).map(p => String(p.pageId)));
  await browser.cdp('Target.createTarget', {url: address, background: true});
  for (let i = 0; i < 40; i++) {
    const fresh = (await browser.pages.list()).find(p => !before.has(String(p.pageId)));
    if (fresh) return fresh.pageId;
    await browser.sleep(250);
  }
  throw new Error('The new tab did not open.');
}

function postingSteps(platform) {
  const pages = PLATFORM_PAGES[platform];
  return [
    ['open', async (browser, A, S) => {
      const pageId = await openPage(browser, S, pages.compose);
      return {ok: true, s: {...S, pageId}};
    }],
    ['compose', async (browser, A, S) => {
      const page = browser.page(S.pageId);
      try {
        await page.waitForSelector(pages.editor, {timeout: 20000});
      } catch (e) {
        return {ok: false, retry: true, error: 'The composer did not show.', url: await page.url().catch(() => '')};
      }
      await page.type(pages.editor, String(A.caption || ''));
      return {ok: true, s: S};
    }],
    ['submit', async (browser, A, S) => {
      if (A.dryRun) return {ok: true, s: S};
      await browser.page(S.pageId).click(pages.submit);
      return {ok: true, s: S};
    }],
    ['confirm', async (browser, A, S) => {
      const url = await browser.page(S.pageId).url();
      return {ok: true, done: true, result: {url: A.dryRun ? '' : url}};
    }],
  ];
}

function checkSteps(platform) {
  const pages = PLATFORM_PAGES[platform];
  return [
    ['look', async (browser, A, S) => {
      const pageId = await openPage(browser, S, pages.home);
      const page = browser.page(pageId);
      const caption = String(A.caption || '').slice(0, 60);
      const found = caption ? await page.evaluate('document.body.innerText.includes(' + JSON.stringify(caption) + ')')
        : false;
      return {ok: true, done: true, result: {found: !!found, url: found ? await page.url() : ''}};
    }],
  ];
}

const ROUTINES = {};
for (const platform of Object.keys(PLATFORM_PAGES)) {
  ROUTINES[platform] = {steps: postingSteps(platform)};
  ROUTINES[platform + '_check'] = {steps: checkSteps(platform)};
}
ROUTINES.instagram_story = {steps: postingSteps('instagram')};
ROUTINES.facebook_story = {steps: postingSteps('facebook')};

// LinkedIn sponsoring: the person's own post becomes the ad of a paused campaign. These
// steps press only the controls they name (never Launch, a budget or a bid). A step that
// cannot find what it needs on the page stops stuck with its page open, so that the agent
// can finish that one step by hand.
const LINKEDIN = 'https://www.linkedin.com';
const LINKEDIN_CONSENT = 'https://www.linkedin.com/sponsorship-permissions?consentId=';

// Defined inside the page for every look of the sponsoring steps.
const LINKEDIN_PAGE = `
const qmText = e => String((e && (e.innerText || e.textContent)) || '').replace(/\\s+/g, ' ').trim();
const qmControl = (label, scope) => {
  const wanted = label.toLowerCase();
  return Array.from((scope || document).querySelectorAll('button, [role=button], [role=tab], a'))
    .find(e => qmText(e).toLowerCase() === wanted ||
               String(e.getAttribute('aria-label') || '').trim().toLowerCase() === wanted) || null;
};
const qmPress = (label, scope) => {
  const c = qmControl(label, scope);
  if (!c || c.disabled || c.getAttribute('aria-disabled') === 'true') return false;
  c.click();
  return true;
};
const qmRows = key => Array.from(document.querySelectorAll('tr, [role=row]')).filter(r =>
  qmText(r).includes(key) || Array.from(r.querySelectorAll('a[href]')).some(a => a.href.includes(key)));
const qmApproved = r => /\\bapproved\\b/i.test(qmText(r)) && !/not approved|pending/i.test(qmText(r));
const qmConsent = scope => {
  const id = /sponsorship-permissions\\?consentId=(\\d+)/;
  for (const a of Array.from(scope.querySelectorAll('a[href], input'))) {
    const m = String(a.href || a.value || '').match(id);
    if (m) return m[1];
  }
  const m = qmText(scope).match(id);
  return m ? m[1] : '';
};
`;

function linkedinLibrary(A) {
  return LINKEDIN + '/campaignmanager/accounts/' + A.account + '/creatives/library?campaignId=' + A.campaign;
}

function linkedinCampaign(A) {
  return LINKEDIN + '/campaignmanager/accounts/' + A.account + '/campaigns/' + A.campaign + '/creatives';
}

// The post's slug or short code: what its row in Campaign Manager shows of it.
function linkedinPostKey(A) {
  const path = String(A.postUrl || '').replace(/[?#].*$/, '').replace(/\/+$/, '');
  return path.slice(path.lastIndexOf('/') + 1);
}

// One look inside the page. Newer BrowserOS offers only evaluateInPage (there even reading
// evaluate fails); the older one and the Chrome runtime offer evaluate.
async function linkedinLook(browser, S, body) {
  const page = browser.page(S.pageId);
  let newer = false;
  try {
    newer = typeof page.evaluateInPage === 'function';
  } catch (e) {
    newer = false;
  }
  const expression = '(() => {' + LINKEDIN_PAGE + body + '})()';
  const r = newer ? await page.evaluateInPage(expression) : await page.evaluate(expression);
  return r && typeof r === 'object' && 'value' in r ? r.value : r;
}

// Looks until the body gives something, for at most ms.
async function linkedinWaitFor(browser, S, body, ms = 15000) {
  for (let waited = 0;; waited += 500) {
    const seen = await linkedinLook(browser, S, body).catch(() => null);
    if (seen || waited >= ms) return seen || null;
    await browser.sleep(500);
  }
}

async function linkedinStuck(browser, S, error) {
  let saw = '';
  let url = '';
  try {
    saw = await linkedinLook(browser, S, 'return qmText(document.body).slice(0, 300);');
  } catch (e) {
    saw = '';
  }
  try {
    url = await browser.page(S.pageId).url();
  } catch (e) {
    url = '';
  }
  return {ok: false, stuck: true, error, saw: String(saw || ''), url: String(url || ''), s: S};
}

function linkedinOpen(address) {
  return async (browser, A, S) => {
    const pageId = await openPage(browser, S, address(A));
    return {ok: true, s: {...S, pageId}};
  };
}

async function linkedinPress(browser, S, label, rowKey) {
  const scope = rowKey ? '(qmRows(' + JSON.stringify(rowKey) + ')[0] || null)' : 'document';
  return linkedinWaitFor(browser, S, 'const scope = ' + scope + '; return !!scope && qmPress(' +
    JSON.stringify(label) + ', scope);');
}

async function linkedinSearch(browser, A, S) {
  const typed = await linkedinWaitFor(browser, S, `
    const field = document.querySelector('input[type=search], input[placeholder*="Search" i], input[aria-label*="Search" i]');
    if (!field) return false;
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    field.focus();
    set.call(field, ${JSON.stringify(String(A.postUrl || ''))});
    field.dispatchEvent(new Event('input', {bubbles: true}));
    field.dispatchEvent(new Event('change', {bubbles: true}));
    field.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true}));
    return true;`);
  if (!typed) return linkedinStuck(browser, S, 'Campaign Manager showed no search field for the post.');
  return {ok: true, s: S};
}

function linkedinRowsOf(A) {
  return 'const rows = qmRows(' + JSON.stringify(linkedinPostKey(A)) + '); return rows.length ? ' +
    '{count: rows.length, approved: rows.some(qmApproved), pending: rows.some(r => /pending|requested/i.test(qmText(r))), ' +
    'texts: rows.slice(0, 5).map(r => qmText(r).slice(0, 200))} : null;';
}

const LINKEDIN_SPONSOR = {
  linkedin_sponsor_find: [
    ['open', linkedinOpen(linkedinLibrary)],
    ['search', linkedinSearch],
    ['report', async (browser, A, S) => {
      const rows = await linkedinWaitFor(browser, S, linkedinRowsOf(A), 5000);
      return {ok: true, done: true, result: {found: !!rows, approved: !!(rows && rows.approved),
                                             rows: rows ? rows.texts : []}};
    }],
  ],
  linkedin_sponsor_request: [
    ['open', linkedinOpen(linkedinLibrary)],
    ['members', async (browser, A, S) => {
      if (!await linkedinPress(browser, S, 'LinkedIn members'))
        return linkedinStuck(browser, S, 'Campaign Manager showed no "LinkedIn members" tab.');
      return {ok: true, s: S};
    }],
    ['search', linkedinSearch],
    ['request', async (browser, A, S) => {
      const rows = await linkedinWaitFor(browser, S, linkedinRowsOf(A));
      if (!rows) return linkedinStuck(browser, S, 'The post did not show among LinkedIn members.');
      if (rows.approved) return {ok: true, done: true, result: {approved: true}};
      if (rows.pending) return {ok: true, s: {...S, already: true}};
      if (!await linkedinPress(browser, S, 'Request approval', linkedinPostKey(A)))
        return linkedinStuck(browser, S, 'The post\'s row showed no "Request approval".');
      return {ok: true, s: S};
    }],
    ['send', async (browser, A, S) => {
      if (S.already) return {ok: true, s: S};
      if (!await linkedinPress(browser, S, 'Send request'))
        return linkedinStuck(browser, S, 'The request showed no "Send request".');
      return {ok: true, s: S};
    }],
    ['copy', async (browser, A, S) => {
      if (!await linkedinPress(browser, S, 'Requests'))
        return linkedinStuck(browser, S, 'Campaign Manager showed no "Requests" tab.');
      const key = JSON.stringify(linkedinPostKey(A));
      const id = await linkedinWaitFor(browser, S,
        'const row = qmRows(' + key + ')[0]; return row ? qmConsent(row) : "";');
      if (!id) return linkedinStuck(browser, S, 'The "Requests" tab showed no approval link for the post.');
      return {ok: true, done: true,
              result: {approved: false, consentUrl: LINKEDIN_CONSENT + id, alreadyRequested: !!S.already}};
    }],
  ],
  linkedin_sponsor_approve: [
    ['consent', async (browser, A, S) => {
      const m = String(A.consentUrl || '').match(/consentId=(\d+)/);
      if (!m) return {ok: false, error: 'The approval link names no request.'};
      const pageId = await openPage(browser, S, LINKEDIN + '/sponsorship-permissions?consentId=' + m[1]);
      return {ok: true, s: {...S, pageId}};
    }],
    ['approve', async (browser, A, S) => {
      const seen = await linkedinWaitFor(browser, S, `
        if (qmPress('Approve request')) return {pressed: true};
        const text = qmText(document.body);
        if (/already approved/i.test(text)) return {already: true};
        if (/only the (post's )?author|not the (post's )?author|someone else's post/i.test(text)) {
          const who = text.match(/signed in as ([^.,;!?]+)/i);
          return {notAuthor: true, who: who ? who[1].trim() : ''};
        }
        return null;`);
      if (!seen) return linkedinStuck(browser, S, 'The approval page showed no "Approve request".');
      if (seen.notAuthor) return {ok: true, done: true, result: {notAuthor: true, signedInAs: seen.who}};
      if (seen.already) return {ok: true, done: true, result: {autoApprove: false}};
      return {ok: true, s: S};
    }],
    ['auto', async (browser, A, S) => {
      const ticked = await linkedinLook(browser, S, `
        const box = Array.from(document.querySelectorAll('input[type=checkbox], [role=checkbox]')).find(b => {
          const label = (b.labels && b.labels[0]) || b.closest('label') || b;
          return /automatically approve|auto-approve/i.test(qmText(label) + ' ' + (b.getAttribute('aria-label') || ''));
        });
        if (!box) return false;
        const on = box.checked === true || box.getAttribute('aria-checked') === 'true';
        if (!on) box.click();
        return true;`).catch(() => false);
      return {ok: true, s: {...S, auto: !!ticked}};
    }],
    ['confirm', async (browser, A, S) => {
      if (!await linkedinPress(browser, S, 'Approve'))
        return linkedinStuck(browser, S, 'The approval showed no "Approve" to confirm it.');
      const said = await linkedinWaitFor(browser, S, 'return /\\bapproved\\b/i.test(qmText(document.body));', 10000);
      if (!said) return linkedinStuck(browser, S, 'The approval page did not say the request was approved.');
      return {ok: true, done: true, result: {autoApprove: !!S.auto}};
    }],
  ],
  linkedin_sponsor_attach: [
    ['open', linkedinOpen(linkedinCampaign)],
    ['select', async (browser, A, S) => {
      const key = JSON.stringify(linkedinPostKey(A));
      const ticked = await linkedinWaitFor(browser, S, `
        const row = qmRows(${key}).find(qmApproved) || qmRows(${key})[0];
        const box = row && row.querySelector('input[type=checkbox], [role=checkbox]');
        if (!box) return false;
        const on = box.checked === true || box.getAttribute('aria-checked') === 'true';
        if (!on) box.click();
        return true;`);
      if (!ticked) return linkedinStuck(browser, S, 'The campaign showed no row to tick for the approved post.');
      return {ok: true, s: S};
    }],
    ['add', async (browser, A, S) => {
      // The count the page shows before the press is not the answer: the page keeps it
      // until the add has gone through, so the count is awaited until it moves.
      const countShown = `
        const m = qmText(document.body).match(/(\\d+) ads? in (this |the )?(ad set|campaign)/i);
        return m ? {count: Number(m[1])} : null;`;
      let before = S.before;
      if (!S.pressed) {
        const shown = await linkedinLook(browser, S, countShown).catch(() => null);
        before = shown ? shown.count : -1;
        if (!await linkedinPress(browser, S, 'Add to ad set'))
          return linkedinStuck(browser, S, 'The campaign showed no "Add to ad set".');
      }
      const moved = await linkedinWaitFor(browser, S, countShown.replace('return m ?',
        'return m && Number(m[1]) !== ' + Number(before ?? -1) + ' ?'), 10000);
      // A post already in the set leaves the count where it was.
      const ads = moved || (before > 0 ? {count: before} : null);
      if (!ads) return {ok: false, retry: true, error: 'The campaign did not show the ad yet.', s: {pressed: true, before}};
      return {ok: true, done: true, result: {attached: ads.count > 0, adsInSet: ads.count}};
    }],
  ],
};
for (const [name, steps] of Object.entries(LINKEDIN_SPONSOR)) ROUTINES[name] = {steps};
