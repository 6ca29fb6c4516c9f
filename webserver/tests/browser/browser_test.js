// Drives Debian's chromium (headless, through playwright-core) against a running NDXServer.
// One browser serves every job (browser_jobs.js): the jobs come one a line on standard input,
// as JSON.
//
//   {"url": URL, "hours": HOURS, "mode": "guide"}    the grid, its hour and channel links
//   {"url": URL, "hours": HOURS, "mode": "login"}    login form, wrong and right password, logout
'use strict';
const { check, serveJobs } = require('./browser_jobs');

async function runJob(page, { url, hours, mode }) {
  const dialogs = [];
  page.on('dialog', async d => { dialogs.push(d.message()); await d.dismiss(); });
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
}

serveJobs(runJob).catch(e => { console.error(e); process.exit(1); });
