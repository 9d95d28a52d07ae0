// Plays the browser surface in Debian's Chromium, headless, through its DevTools protocol:
// starts kx4410_surface on a free port, drags a fader, presses keys, turns a knob, plays, and
// checks that the hardware and the host's mixer answer. A screenshot after each step goes to
// the folder given.
//   node surface_browser_test.mjs --program PATH/kx4410_surface --out FOLDER
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith('--') ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []));
if (!args.program || !args.out) {
  console.error('usage: node surface_browser_test.mjs --program PATH --out FOLDER');
  process.exit(2);
}

function onPath(name) {
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

const started = Date.now();
let passed = 0;
let failed = 0;
function check(what, condition, detail = '') {
  if (condition) {
    ++passed;
    console.log(`ok   ${what}`);
  } else {
    ++failed;
    console.log(`FAIL ${what} ${detail}`);
  }
}

// Starts the program and reads the address it prints.
function startSurface() {
  const child = spawn(args.program, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let output = '';
  const address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed: ${output}`)), 15000);
    child.stdout.on('data', (data) => {
      output += data;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[0]);
      }
    });
    child.on('exit', (code) => reject(new Error(`the program ended (${code}): ${output}`)));
  });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, output })));
  return { child, address, exited, output: () => output };
}

const chromiumPath = onPath('chromium');
if (!chromiumPath) {
  console.error('chromium is not on PATH (scripts/setup.sh installs it)');
  process.exit(1);
}
mkdirSync(args.out, { recursive: true });
const profile = mkdtempSync(path.join(tmpdir(), 'kx4410-browser-'));
const surface = startSurface();
let context = null;
// The whole test must end by itself.
const deadline = setTimeout(() => {
  console.error('the browser test took longer than 55 s');
  surface.child.kill('SIGKILL');
  process.exit(1);
}, 55000);

try {
  const url = await surface.address;
  console.log(`surface at ${url}`);
  context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1880, height: 1120 },
    // Playwright adds --no-sandbox itself (its default), which a root user needs.
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  const shot = async (name) => page.screenshot({ path: path.join(args.out, `surface-${name}.png`) });
  const main = '.unit[data-unit="0"]';
  const expansion = '.unit[data-unit="1"]';
  const mixerRow = (track) => `#mixer-rows tr[data-strip="${track - 1}"]`;
  const text = (selector) => page.locator(selector).first().textContent();
  const waitFor = (fn, arg, what) => page.waitForFunction(fn, arg, { timeout: 5000 }).then(() => true, (error) => {
    console.log(`     (no ${what}: ${String(error).split('\n')[0]})`);
    return false;
  });

  await page.goto(url);
  check('the page connects and shows the strips',
    await waitFor(() => document.querySelector('#connection[data-live]') &&
      /Track1/.test(document.querySelector('.unit[data-unit="0"] .line.upper')?.textContent), null, 'the strip names'));
  check('the display keeps 55 columns', (await text(`${main} .line.upper`)).length === 55);
  await shot('1-start');

  // Strip 1's fader to the top: touch, the pairs while moving, release.
  const track = page.locator(`${main} [data-control="fader.0"] .fader-track`);
  const box = await track.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.3);
  await page.mouse.down();
  for (let step = 1; step <= 8; ++step) {
    await page.mouse.move(box.x + box.width / 2, box.y + box.height * 0.3 * (1 - step / 8) - (step === 8 ? 20 : 0));
    await page.waitForTimeout(25);
  }
  await page.mouse.up();
  check('the host\'s track 1 goes to +6.0 dB',
    await waitFor((row) => document.querySelector(`${row} .volume-text`)?.textContent === '+6.0 dB', mixerRow(1), 'the host volume'));
  check('the page\'s fader 1 stands where the module put its motor, at the top',
    await waitFor((sel) => document.querySelector(sel)?.dataset.value === '16383' &&
      document.querySelector(`${sel} .fader-value`).textContent === '16383', `${main} [data-control="fader.0"]`, 'the motor position'));
  await shot('2-fader');

  // MUTE on strip 2: the key's LED within one refresh, measured in the page from the press.
  await page.evaluate(() => {
    const led = document.querySelector('.unit[data-unit="0"] [data-control="mute.1"] .led');
    window.muteLatency = new Promise((resolve) => {
      let pressed = 0;
      document.addEventListener('pointerdown', () => { pressed = performance.now(); }, { capture: true, once: true });
      new MutationObserver((_, observer) => {
        if (pressed && led.classList.contains('lit')) {
          observer.disconnect();
          resolve(performance.now() - pressed);
        }
      }).observe(led, { attributes: true });
    });
  });
  await page.locator(`${main} [data-control="mute.1"]`).click();
  const latency = await Promise.race([page.evaluate(() => window.muteLatency), new Promise((r) => setTimeout(() => r(null), 3000))]);
  check('MUTE 2 lights its LED', latency !== null);
  // Bounded loosely: the test shares the machine with every other build's tests; the figure is printed.
  check(`the LED follows the press within 1 s (${latency === null ? '-' : latency.toFixed(1)} ms)`, latency !== null && latency <= 1000);
  check('the host\'s track 2 is muted',
    await waitFor((row) => document.querySelector(`${row} .flag-M`)?.classList.contains('on'), mixerRow(2), 'the host mute'));
  await shot('3-mute');

  // Bank right: the main unit shows what the expansion unit showed (the names move by 8).
  const before = await text(`${expansion} .line.upper`);
  await page.locator(`${main} [data-control="bank.right"]`).click();
  check('bank right moves the names by 8',
    await waitFor(([sel, want]) => document.querySelector(sel).textContent === want, [`${main} .line.upper`, before], 'the banked names'));
  // The host renames track 10 from the page; the module shows it on the second cell.
  const name = page.locator(`${mixerRow(10)} input.name`);
  await name.fill('Snare');
  await name.press('Enter');
  check('a track renamed in the host shows on the display',
    await waitFor((sel) => document.querySelector(sel).textContent.slice(7, 13).trim() === 'Snare', `${main} .line.upper`, 'the new name'));
  await shot('4-bank');

  // SHIFT held and the knob of strip 1 (track 9 now) one notch: one fine pan step.
  await page.locator(`${main} [data-control="shift"]`).click();
  check('SHIFT is held: its LED lights',
    await waitFor((sel) => document.querySelector(sel).classList.contains('lit'), `${main} [data-control="shift"] .led`, 'the SHIFT LED'));
  const knob = await page.locator(`${main} [data-control="knob.0"]`).boundingBox();
  await page.mouse.move(knob.x + knob.width / 2, knob.y + knob.height / 2);
  await page.mouse.wheel(0, -100);
  check('the knob with SHIFT held moves track 9\'s pan by a step',
    await waitFor((row) => !['C', ''].includes(document.querySelector(`${row} .pan-text`).textContent), mixerRow(9), 'the pan'));
  const pan = await text(`${mixerRow(9)} .pan-text`);
  await shot('5-shift-knob');
  await page.locator(`${main} [data-control="shift"]`).click();
  check('SHIFT let go: its LED goes dark',
    await waitFor((sel) => !document.querySelector(sel).classList.contains('lit'), `${main} [data-control="shift"] .led`, 'the SHIFT LED'));
  check(`one step with SHIFT is a small one (${pan})`, /^[LR][1-9]$/.test(pan));

  // PLAY from the keyboard: the lamp lights and the position runs.
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Space');
  check('PLAY lights the play lamp',
    await waitFor((sel) => document.querySelector(sel).classList.contains('lit'), `${main} [data-control="play"] .led`, 'the play lamp'));
  const first = await text('#transport-position');
  await page.waitForTimeout(600);
  const later = await text('#transport-position');
  check(`the position runs (${first} then ${later})`, first !== later && (await text('#transport-state')) === 'playing');
  await shot('6-play');
  await page.keyboard.press('s');
  check('S stops the transport',
    await waitFor(() => document.querySelector('#transport-state').textContent === 'stopped', null, 'the stop'));
  check('the monitor lists what went in and out',
    (await page.locator('#monitor .monitor-in').count()) > 0 && (await page.locator('#monitor .monitor-out').count()) > 0);
  check('the page raised no error', errors.length === 0, errors.join('; '));

  // Closing the browser leaves the program serving.
  await context.close();
  context = null;
  const stillThere = await fetch(`${url}api/state`).then((r) => r.ok, () => false);
  check('the program keeps running when the browser goes', stillThere);
} catch (error) {
  check('the test ran to its end', false, String(error && error.stack ? error.stack : error));
} finally {
  if (context) await context.close().catch(() => {});
  // Ctrl+C: the units are disconnected and every host reference released.
  surface.child.kill('SIGINT');
  const end = await surface.exited;
  check('Ctrl+C ends the program cleanly', end.code === 0 && /host references held by the module 0/.test(end.output), end.output);
  clearTimeout(deadline);
  rmSync(profile, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed in ${((Date.now() - started) / 1000).toFixed(1)} s`);
process.exit(failed === 0 ? 0 : 1);
