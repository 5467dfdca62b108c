// The posting routines: one async function per step, each given (browser, A, S): the
// browser handle, the routine arguments and the step state. A step returns
// {ok, error, done, result, s, retry, stuck, needsUser, saw, url}.
const ROUTINES_VERSION = 1;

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
