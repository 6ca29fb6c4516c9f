// Drives Debian's chromium (headless, through playwright-core) through the pages that
// change things, against a running NDXServer with a test recording service and a
// stand-in shell. One browser serves every job (browser_jobs.js): the jobs come one a line
// on standard input, as JSON.
//
//   {"url": URL, "home": HOME, "mode": "schedules", "log": RECORDER_LOG}
//   {"url": URL, "home": HOME, "mode": "music", "log": SHELL_LOG, "carrier": CARRIER}
'use strict';
const fs = require('fs');
const path = require('path');
const { check, serveJobs } = require('./browser_jobs');

let url, home, log, carrier;  // of the job that runs

// Lines the peer appended to its log since the last call.
let seen = 0;
function newLines() {
  const all = fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : '';
  const lines = all.slice(seen).split('\n').filter(l => l.length > 0);
  seen = all.length;
  return lines;
}

async function follow(page, locator) {
  await Promise.all([page.waitForNavigation(), locator.click()]);
}

async function schedules(page) {
  const file = path.join(home, 'data/Guide/Schedules.xml');
  // The schedule file is ISO-8859-1, as the other programs read it.
  const read = () => (fs.existsSync(file) ? fs.readFileSync(file, 'latin1') : '');
  await page.goto(url + 'EPG.ndx?Hours=0');
  let grid = await page.locator('#grid').innerText();
  check(grid.includes('Tom & Jerry <b>bold</b>'), 'programme with & and <b> shown as typed');
  check(grid.includes('Ärger über Öl'), 'programme with non-ASCII letters shown as typed');
  check(await page.locator('#grid b b').count() === 0, 'no markup made from a programme name');
  newLines();
  await follow(page, page.locator('a', { hasText: 'Tuner <1>' }).first());
  check(read().includes('Tom &amp; Jerry &lt;b&gt;bold&lt;/b&gt;'), 'Schedules.xml holds the booking');
  check(newLines().join('|') === 'Update 0', 'the recording service got Update with the capture index');
  grid = await page.locator('#grid').innerText();
  check(grid.includes('Waiting'), 'the grid shows Waiting');
  check(await page.locator('#grid a', { hasText: 'Cancel' }).count() === 1, 'the grid shows Cancel');

  // A second booking, then the first cancelled from the list page.
  await follow(page, page.locator('a', { hasText: 'Tuner <1>' }).first());
  check(read().includes('Ärger über Öl'), 'second booking kept beside the first');
  newLines();
  await page.goto(url + 'Schedules.ndx');
  const list = await page.locator('body').innerText();
  check(list.includes('Tom & Jerry <b>bold</b>') && list.includes('Ärger über Öl'), 'list shows both as typed');
  await follow(page, page.locator('a', { hasText: 'Cancel' }).first());
  const calls = newLines();
  check(calls.length === 1 && /^Cancel 0 \d{12}1 One00$/.test(calls[0]),
        'Cancel with the capture index and id reached the service: ' + calls.join('|'));
  check(!read().includes('Tom &amp; Jerry'), 'the cancelled booking left the file');
  check(read().includes('Ärger über Öl'), 'the other booking stayed');
  check(!(await page.locator('body').innerText()).includes('Tom & Jerry'), 'the list no longer shows it');

  // Cancel from the grid.
  await page.goto(url + 'EPG.ndx?Hours=0');
  await follow(page, page.locator('#grid a', { hasText: 'Cancel' }).first());
  check(!read().includes('Ärger'), 'cancel from the grid emptied the file');
  check(newLines()[0].startsWith('Cancel 0 '), 'grid cancel reached the service');
}

async function music(page) {
  // Each step: the codes the shell received, carrier first. A page with a cover is
  // followed by the picture's request (loaded before the navigation ends); the port
  // carrier says bye at the end of every request.
  let byes = 0;
  const expect = (want, what, image) => {
    let got = newLines().filter(l => !l.endsWith('\trelease'));
    byes += got.filter(l => l.endsWith('\tbye')).length;
    got = got.filter(l => !l.endsWith('\tbye'));
    const plain = got.map(l => l.split('\t').slice(1).join(' '));
    check(got.every(l => l.startsWith(carrier + '\t')), what + ': over ' + carrier);
    const full = image ? [...want, ...image] : want;
    // (a picture asked for within the same second may come from the browser's cache)
    check(JSON.stringify(plain) === JSON.stringify(full) || JSON.stringify(plain) === JSON.stringify(want),
          what + ': ' + JSON.stringify(plain));
  };
  const albumImage = a => ['2002', '2008 0', '2004 ' + a];
  const entryImage = ['2002', '2008 0', '2008 0'];
  const load = ['2016', '2022', '2002', '2008 0'];
  const body = async () => page.locator('#content').innerText();
  const coverShown = async () => page.evaluate(() => {
    const img = document.querySelector('img[src*="GetMusicImage.ndx"]');
    return !!img && img.complete && img.naturalWidth > 0;
  });
  newLines();
  await page.goto(url + 'Music.ndx');
  expect(load, 'artists');
  let text = await body();
  check(text.includes('Ana & Co') && text.includes('Björk <b>Ö</b>') && text.includes('Zed'), 'artists shown as typed');

  await follow(page, page.locator('a', { hasText: 'Ana & Co' }));
  expect([...load, '2004 0'], 'albums');
  check((await body()).includes('First <Light>'), 'albums shown');

  await follow(page, page.locator('a', { hasText: 'First <Light>' }));
  expect([...load, '2004 0', '2006 0 0'], 'tracks', albumImage(0));
  text = await body();
  check(text.includes('01 Dawn') && text.includes('03 Dusk'), 'tracks shown by name');
  check(await coverShown(), 'album cover shown');
  newLines();

  await follow(page, page.locator('a', { hasText: 'Add' }).nth(1));
  expect([...load, '2004 0', '2006 0 0', '2009 15 0', '2009 16 0 0', '2009 1 0 0 C:\\Music\\Ana\\First\\02 Noon.mp3', '2008 0'],
         'add', albumImage(0));
  check(await page.locator('a', { hasText: 'Remove' }).count() === 1, 'added track offers Remove');
  await follow(page, page.locator('a', { hasText: 'Remove' }));
  expect([...load, '2004 0', '2006 0 0', '2009 15 0', '2009 16 0 0', '2009 2 C:\\Music\\Ana\\First\\02 Noon.mp3', '2008 0'],
         'remove', albumImage(0));
  check(await page.locator('a', { hasText: 'Remove' }).count() === 0, 'removed track offers Add');
  await follow(page, page.locator('a', { hasText: 'Select All' }));
  expect([...load, '2009 15 0', '2009 16 0 0', '2009 23 0 0', '2004 0', '2006 0 0', '2008 0'], 'select all', albumImage(0));
  check(await page.locator('a', { hasText: 'Remove' }).count() === 3, 'every track queued');

  await follow(page, page.locator('a.MusRecHeader', { hasText: 'Now Playing' }));
  expect([...load, '2009 9'], 'now playing');
  check((await body()).includes('Ana & Co / First <Light>\n02 Noon') || (await body()).includes('02 Noon'), 'queue shown');
  await follow(page, page.locator('a', { hasText: /^Play$/ }).nth(1));
  expect([...load, '2009 20', '2009 8', '2008 0', '2009 6 C:\\Music\\Ana\\First\\02 Noon.mp3', '2008 0', '2009 9'], 'play', entryImage);
  check(await page.locator('a b', { hasText: 'Pause' }).count() === 1, 'playing entry offers Pause');
  check(await coverShown(), 'playing cover shown');
  await follow(page, page.locator('a', { hasText: 'Pause' }));
  expect([...load, '2009 20', '2009 10', '2008 0', '2009 9'], 'pause', entryImage);
  await follow(page, page.locator('a', { hasText: 'Next' }));
  expect([...load, '2009 21', '2008 0', '2009 9'], 'next', entryImage);
  await follow(page, page.locator('a', { hasText: 'Previous' }));
  expect([...load, '2009 22', '2008 0', '2009 9'], 'previous', entryImage);
  await follow(page, page.locator('a', { hasText: 'Stop' }));
  expect([...load, '2009 8', '2008 0', '2009 9'], 'stop');
  check(await page.locator('a', { hasText: 'Previous' }).count() === 0, 'stopped: no player buttons');

  await Promise.all([page.waitForNavigation(), page.selectOption('select[name=Catnum]', '1')]);
  expect(['2009 17', '2023 1', ...load], 'catalogue choice');
  text = await body();
  check(text.includes('Other Artist') && !text.includes('Ana & Co'), 'the other catalogue is shown');
  if (carrier === 'tcp')
    check(byes >= 10, 'every request on the port ended with a bye');
}

async function runJob(page, job) {
  ({ url, home, log, carrier } = job);
  seen = 0;
  const dialogs = [];
  page.on('dialog', async d => { dialogs.push(d.message()); await d.dismiss(); });
  if (job.mode === 'schedules')
    await schedules(page);
  else
    await music(page);
  check(dialogs.length === 0, 'no script from data ran');
}

serveJobs(runJob).catch(e => { console.error(e); process.exit(1); });
