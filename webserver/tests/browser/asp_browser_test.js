// Drives Debian's chromium (headless, through playwright-core) through the shipped server
// pages of a running NDXServer: the form posts and reads back its values, its cookies land
// in the browser's jar and come back, a redirect is followed, and the "on now" page shows
// what the guide service says each channel shows.
//
//   node asp_browser_test.js URL EXPECTED_JSON
//
// EXPECTED_JSON: [[channel id, programme title], ...] for the moment of the run.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const [url, expectedJson] = process.argv.slice(2);
const expected = JSON.parse(expectedJson);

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
  const sentCookies = [];
  page.on('request', async r => {
    if (r.url().includes('form.asp')) sentCookies.push((await r.allHeaders()).cookie || '');
  });
  const jar = async () => Object.fromEntries((await context.cookies(url)).map(c => [c.name, c]));
  const nowSeconds = () => Date.now() / 1000;
  try {
    // A first visit: no name yet.
    let resp = await page.goto(url + 'form.asp');
    check(resp.status() === 200 && resp.headers()['content-type'] === 'text/html', 'form page answers as HTML');
    check(await page.locator('#greeting').count() === 0, 'no greeting before the form is sent');
    check((await page.locator('#visits').innerText()) === 'Visits: 1', 'first visit counted');

    // The form is posted and its values come back, markup shown as text.
    await page.fill('#name', 'Ann <b>');
    await page.selectOption('#colour', 'green');
    [resp] = await Promise.all([page.waitForNavigation(), page.click('#save')]);
    check(resp.request().method() === 'POST', 'the form is posted');
    check((await page.locator('#greeting').innerText()) === 'Hello, Ann <b> (green).', 'posted values read back');
    check((await page.inputValue('#name')) === 'Ann <b>', 'name field filled from the post');
    check((await page.inputValue('#colour')) === 'green', 'colour chosen from the post');
    check((await page.locator('#greeting b').count()) === 0, 'posted markup is not interpreted');

    // The cookies are in the jar with their path and expiry.
    let c = await jar();
    check(c.name && c.name.value === 'Ann+%3Cb%3E' && c.name.path === '/', 'name cookie in the jar, encoded, with path /');
    // Set 30 days ahead in the server's local time: allow a day for the zone.
    check(c.name.expires > nowSeconds() + 29 * 86400 && c.name.expires < nowSeconds() + 31 * 86400,
          'name cookie expires in about 30 days');
    check(c.colour && c.colour.value === 'green' && c.colour.path === '/' && c.colour.expires === -1,
          'colour cookie kept for the session');
    check(c.visits && c.visits.value === '2', 'visits cookie counts the post');

    // A plain visit sends them back and the page reads them.
    sentCookies.length = 0;
    await page.goto(url + 'form.asp');
    check(sentCookies.length > 0 && sentCookies[0].includes('colour=green') && sentCookies[0].includes('visits=2'),
          'the browser sends the cookies back');
    check((await page.locator('#greeting').innerText()) === 'Hello, Ann <b> (green).', 'values read from the cookies');
    check((await page.locator('#visits').innerText()) === 'Visits: 3', 'visit count read from its cookie');

    // The guide link is a redirect, which the browser follows to the "on now" page.
    [resp] = await Promise.all([page.waitForNavigation(), page.click('#onnow')]);
    const from = resp.request().redirectedFrom();
    check(from !== null && from.url().endsWith('form.asp?show=now'), 'answered with a redirect');
    check((await from.response()).status() === 302, 'redirect status 302');
    check(page.url() === url + 'now.asp', 'redirect followed to now.asp');
    check((await page.title()) === 'On now', 'now page title');

    // Each channel of the guide with what the guide service says it shows now.
    const rows = await page.locator('#now tr').evaluateAll(trs =>
      trs.slice(1).map(tr => Array.from(tr.querySelectorAll('td')).map(td => td.innerText)));
    check((await page.locator('#error').count()) === 0, 'no service error');
    check(rows.length === expected.length, 'one row per channel (' + rows.length + ')');
    for (let i = 0; i < expected.length; ++i) {
      const [id, title] = expected[i];
      check(rows[i] && rows[i][0] === id && rows[i][1] === title, id + ' shows ' + title + ' (' + rows[i] + ')');
    }

    // Forgetting empties the cookies, which the browser then drops.
    await page.goto(url + 'form.asp');
    await Promise.all([page.waitForNavigation(), page.click('#forget')]);
    check(await page.locator('#greeting').count() === 0, 'no greeting after forgetting');
    c = await jar();
    check(!c.name && !c.colour && !c.visits, 'cookies gone from the jar');
    await page.goto(url + 'form.asp');
    check((await page.locator('#visits').innerText()) === 'Visits: 1', 'counting starts again');
    check(dialogs.length === 0, 'no script ran');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch(e => { console.error(e); process.exit(1); });
