// Drives Debian's chromium (headless, through playwright-core) against a running NDXServer.
//
//   node browser_test.js URL HOURS guide     the grid, its hour and channel links
//   node browser_test.js URL HOURS login     login form, wrong and right password, logout
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const [url, hours, mode] = process.argv.slice(2);

function check(cond, what) {
  if (!cond) throw new Error('check failed: ' + what);
  console.log('ok: ' + what);
}

async function main() {
  const profile = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), 'ndx-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const dialogs = [];
  page.on('dialog', async d => { dialogs.push(d.message()); await d.dismiss(); });
  try {
    if (mode === 'guide') {
      await page.goto(url + 'EPG.ndx?Hours=' + hours);
      const grid = page.locator('#grid');
      const text = await grid.innerText();
      for (const name of ['Nuvadex One', 'Nuvadex Two', 'Nuvadex News & Weather'])
        check(text.includes(name), 'channel ' + name + ' shown');
      check(text.includes('Midday Movie: The Long Road'), 'programme at noon shown');
      check(text.includes('Science Today'), 'second channel programme shown');
      check((await page.title()).includes('Guide'), 'page title');

      const firstHour = async () => page.locator('td.TVListHours').nth(1).innerText();
      const before = await firstHour();
      await Promise.all([page.waitForNavigation(), page.click('#nexthours')]);
      check((await firstHour()) !== before, 'hour link moves the window');
      check(page.url().includes('Hours='), 'hour link carries the hours');

      await Promise.all([page.waitForNavigation(), page.click('#nextchan')]);
      const chans = await page.locator('#grid').innerText();
      check(chans.includes('Nuvadex News & Weather') && !chans.includes('Nuvadex One'), 'channel link moves the block');
      await Promise.all([page.waitForNavigation(), page.click('#prevchan')]);
      check((await page.locator('#grid').innerText()).includes('Nuvadex One'), 'channel link moves back');
      check(dialogs.length === 0, 'no script ran');
    } else {
      await page.goto(url);
      check(await page.locator('input[name=Pass]').count() === 1, 'root gives the login form');
      await page.goto(url + 'Schedules.ndx');
      check(await page.locator('input[name=Pass]').count() === 1, 'every page gives the login form');
      await page.fill('input[name=Login]', 'admin');
      await page.fill('input[name=Pass]', 'wrong');
      await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
      check(await page.locator('input[name=Pass]').count() === 1, 'wrong password stays on the login form');
      check(!page.url().includes('wrong'), 'password not in the address');
      await page.fill('input[name=Login]', 'admin');
      await page.fill('input[name=Pass]', 'open sesame');
      await Promise.all([page.waitForNavigation(), page.click('input[type=submit]')]);
      check(await page.locator('#grid').count() === 1, 'right password reaches the guide');
      check(!page.url().includes('sesame'), 'password not in the address');
      await page.goto(url + 'EPG.ndx?Hours=' + hours);
      check((await page.locator('#grid').innerText()).includes('Nuvadex One'), 'session keeps the guide open');
      await Promise.all([page.waitForNavigation(), page.click('text=Logout')]);
      check(await page.locator('input[name=Pass]').count() === 1, 'logout shows the login form');
      await page.goto(url + 'EPG.ndx');
      check(await page.locator('input[name=Pass]').count() === 1, 'after logout pages need the login again');
    }
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch(e => { console.error(e); process.exit(1); });
