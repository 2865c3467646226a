'use strict';
// Checks the draw this page holds, in the browser, with nothing but WebCrypto
// and BigInt: the record's signature and output value as the library checks
// them, its stamp against the announcement, the values drawn again by the
// SHA-256 sampler, and the entrants. Every text is set with textContent.
(function () {
  const subtle = globalThis.crypto && globalThis.crypto.subtle;
  const noCrypto = 'this browser offers no WebCrypto (crypto.subtle)';

  // A flaw in the page's data: the check was made and does not hold.
  class Flawed extends Error {}
  const flawed = (why) => { throw new Flawed(why); };
  // What a check could not do: it neither holds nor fails.
  class Unchecked extends Error {}
  const cannot = (why) => { throw new Unchecked(why); };

  const hexOf = (bytes) => Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
  // Exactly `size` bytes from hexadecimal digits of either case, as the
  // library reads them; `size` undefined takes any whole number of bytes.
  function bytesOf(text, name, size) {
    if (typeof text !== 'string' || !/^(?:[0-9A-Fa-f]{2})*$/.test(text) ||
        (size !== undefined && text.length !== 2 * size)) {
      flawed(`the ${name} is not ${size === undefined ? '' : 2 * size + ' '}hexadecimal digits`);
    }
    const bytes = new Uint8Array(text.length / 2);
    for (let k = 0; k < bytes.length; ++k) bytes[k] = parseInt(text.substr(2 * k, 2), 16);
    return bytes;
  }
  // The page writes every integer as a decimal string: JSON numbers in a
  // browser stop being exact past 2^53.
  function integer(text, name, bits) {
    if (typeof text !== 'string' || !/^-?(?:0|[1-9][0-9]*)$/.test(text)) flawed(`${name} is not an integer`);
    const n = BigInt(text);
    if (bits && BigInt.asIntN(bits, n) !== n) flawed(`${name} is not a ${bits}-bit integer`);
    return n;
  }
  function putInteger(out, n, width) {
    for (let k = width - 1; k >= 0; --k) out.push(Number(BigInt.asUintN(8, n >> BigInt(8 * k))));
  }
  const utf8 = (text) => new TextEncoder().encode(text);

  let data = null;
  try {
    data = JSON.parse(document.getElementById('data').textContent);
  } catch (e) {
    // Told below, as every check failing.
  }
  if (!data || !data.receipt || !data.receipt.announcement || !data.receipt.record || typeof data.key !== 'string') {
    for (const element of document.querySelectorAll('[data-check]')) {
      element.querySelector('.verdict').textContent = 'FAILED';
      element.querySelector('.why').textContent = 'the data this page holds does not read as a receipt';
      element.dataset.verdict = 'failed';
    }
    document.getElementById('verdict').textContent = 'Nothing holds: the data this page holds does not read as a receipt.';
    document.body.dataset.verdict = 'failed';
    return;
  }
  const receipt = data.receipt, a = receipt.announcement, r = receipt.record;

  // "1766246400 (2025-12-20T16:00:00Z)", as beacon-record writes a stamp:
  // the decimal alone outside the years 0000 to 9999.
  function stampText(text) {
    const n = BigInt(text);
    if (n < -62167219200n || n > 253402300799n) return text;
    return `${text} (${new Date(Number(n) * 1000).toISOString().slice(0, 19)}Z)`;
  }
  function methodWords() {
    return a.method === 'order' ? `--order ${a.n}` : `--${a.method} ${a.low} ${a.high} ${a.count}`;
  }
  function announcementText() {
    let text = `timeStamp ${stampText(a.timeStamp)}\nmethod ${methodWords()}\n`;
    if (a.label !== null) text += `label ${a.label}\n`;
    if (a.entrants !== null) text += `entrants ${a.entrants.count} lines, SHA-256 ${a.entrants.sha256}\n`;
    return text + `service ${a.service}\nkey SHA-256 ${a.key}\n`;
  }

  const keyBytes = Uint8Array.from(atob(data.key), (c) => c.charCodeAt(0));

  async function signatureCheck() {
    if (!subtle) cannot(noCrypto);
    const fingerprint = hexOf(await subtle.digest('SHA-256', keyBytes));
    if (fingerprint !== a.key) flawed(`the key in this page, SHA-256 ${fingerprint}, is not the one announced`);
    const message = [];
    for (const c of r.version) {
      if (c.codePointAt(0) > 127) flawed('the version is not ASCII');
      message.push(c.codePointAt(0));
    }
    putInteger(message, integer(r.frequency, 'the frequency', 32), 4);
    putInteger(message, integer(r.timeStamp, 'the time stamp', 64), 8);
    message.push(...bytesOf(r.seedValue, 'seed value', 64), ...bytesOf(r.previousOutputValue, 'previous output value', 64));
    putInteger(message, integer(r.statusCode, 'the status code', 32), 4);
    let key;
    try {
      key = await subtle.importKey('spki', keyBytes, { name: 'RSASSA-PKCS1-v1_5', hash: 'SHA-512' }, false, ['verify']);
    } catch (e) {
      cannot(`this browser refuses the key (${e.name})`);
    }
    const size = Math.ceil(key.algorithm.modulusLength / 8);
    // The service spells the signature least significant byte first.
    const signature = bytesOf(r.signatureValue, 'signature value', size).reverse();
    let holds;
    try {
      holds = await subtle.verify('RSASSA-PKCS1-v1_5', key, signature, new Uint8Array(message));
    } catch (e) {
      cannot(`this browser could not verify with the key (${e.name})`);
    }
    if (!holds) flawed('the signature does not verify with this key');
    return `the signature verifies with the key, the one announced (SHA-256 ${fingerprint})`;
  }

  async function outputCheck() {
    if (!subtle) cannot(noCrypto);
    const spelled = bytesOf(r.signatureValue, 'signature value');
    const output = bytesOf(r.outputValue, 'output value', 64);
    if (hexOf(await subtle.digest('SHA-512', spelled)) !== hexOf(output)) {
      flawed('the output value is not the SHA-512 of the signature');
    }
    return 'the output value is the SHA-512 of the signature, as the record\'s checks require';
  }

  function stampCheck() {
    const stamp = integer(r.timeStamp, 'the record\'s time stamp', 64);
    if (stamp !== integer(a.timeStamp, 'the announced time stamp', 64)) {
      flawed(`the record is stamped ${stampText(r.timeStamp)}, not the announced ${stampText(a.timeStamp)}`);
    }
    return `the record is the one announced, stamped ${stampText(a.timeStamp)}`;
  }

  // The sampler: H(i) is the SHA-256 of seed + "," + decimal(i), a 256-bit
  // big-endian integer; values are low + H(i) mod (high - low + 1).
  async function hashes(prefix, from, count) {
    const digests = [];
    for (let i = from; i < from + count; ++i) {
      const digits = utf8(String(i));
      const bytes = new Uint8Array(prefix.length + digits.length);
      bytes.set(prefix);
      bytes.set(digits, prefix.length);
      digests.push(subtle.digest('SHA-256', bytes));
    }
    return (await Promise.all(digests)).map((d) => BigInt('0x' + hexOf(d)));
  }
  const kBatch = 1024;

  async function drawn(seed, count) {
    const prefix = utf8(seed + ',');
    const values = [];
    if (a.method === 'order') {
      const items = Array.from({ length: count }, (_, k) => BigInt(k));
      for (let i = 0; i < count; i += kBatch) {
        const h = await hashes(prefix, i, Math.min(kBatch, count - i));
        h.forEach((x, k) => {
          const j = Number(x % BigInt(i + k + 1));
          [items[i + k], items[j]] = [items[j], items[i + k]];
        });
      }
      return items;
    }
    const low = integer(a.low, 'the low bound', 64), high = integer(a.high, 'the high bound', 64);
    if (high < low) flawed('the high bound is below the low');
    const size = high - low + 1n;
    const distinct = a.method === 'distinct';
    if (distinct && BigInt(count) > size) flawed('more distinct values than the range holds');
    const seen = new Set();
    for (let i = 1; values.length < count;) {
      const n = Math.min(kBatch, count - values.length);
      for (const x of await hashes(prefix, i, n)) {
        const v = low + x % size;
        if (!distinct || !seen.has(v)) {
          seen.add(v);
          values.push(v);
        }
      }
      i += n;
    }
    return values;
  }

  async function valuesCheck() {
    if (!subtle) cannot(noCrypto);
    if (!['integers', 'distinct', 'order'].includes(a.method)) flawed('the method is none known');
    const count = Number(integer(a.method === 'order' ? a.n : a.count, 'the count', 64));
    if (!Array.isArray(receipt.values)) flawed('the receipt holds no list of values');
    if (receipt.values.length !== count) flawed(`the method draws ${count} values, the receipt holds ${receipt.values.length}`);
    const output = bytesOf(r.outputValue, 'output value', 64);
    const seed = hexOf(output).toUpperCase() + (a.label === null ? '' : ',' + a.label);
    if (seed !== receipt.seed) flawed('the receipt\'s seed is not the record\'s output value' + (a.label === null ? '' : ', a comma and the label'));
    const values = await drawn(seed, count);
    const at = values.findIndex((v, k) => v !== integer(receipt.values[k], 'a value', 64));
    if (at >= 0) flawed(`drawn again, value ${at + 1} is ${values[at]}, not ${receipt.values[at]}`);
    return `drawn again from the record by ${methodWords()}${a.label === null ? '' : ' with the label'}: the same ${count} values`;
  }

  // The entrants' lines, as beacon-record reads a file of them.
  function linesOf(text) {
    const lines = text.split('\n').map((line) => line.endsWith('\r') ? line.slice(0, -1) : line);
    if (lines[lines.length - 1] === '') lines.pop();
    return lines;
  }

  async function entrantsCheck() {
    if (data.entrants === null) cannot('the list of entrants is not in this page: compare its SHA-256 with the announced one');
    if (!subtle) cannot(noCrypto);
    const sha = hexOf(await subtle.digest('SHA-256', utf8(data.entrants)));
    if (sha !== a.entrants.sha256) flawed(`the list's SHA-256 is ${sha}, not the announced ${a.entrants.sha256}`);
    const lines = linesOf(data.entrants), first = a.method === 'order' ? 0 : 1;
    if (String(lines.length) !== a.entrants.count) flawed(`the list has ${lines.length} lines, not the announced ${a.entrants.count}`);
    const chosen = receipt.values.map((v) => lines[Number(v) - first]);
    if (!Array.isArray(receipt.chosen) || chosen.length !== receipt.chosen.length ||
        chosen.some((line, k) => line !== receipt.chosen[k])) {
      flawed('the lines shown are not the list\'s lines of the values');
    }
    return `the list in this page has the announced SHA-256, and its lines of the values are those shown`;
  }

  function show(name, text) {
    for (const element of document.querySelectorAll(`[data-shown="${name}"]`)) element.textContent = text;
  }
  // What is shown is what was checked: every text, written again from the data.
  async function showData() {
    const announcement = announcementText();
    show('announcement', announcement);
    if (subtle) {
      show('announcementSha256', hexOf(await subtle.digest('SHA-256', utf8(announcement))));
      show('fingerprint', hexOf(await subtle.digest('SHA-256', keyBytes)));
    }
    for (const field of Object.keys(r)) show('record.' + field, field === 'timeStamp' ? stampText(r[field]) : r[field]);
    show('seed', receipt.seed);
    const chosen = a.entrants !== null && Array.isArray(receipt.chosen);
    show('values', receipt.values.map((v, k) => chosen ? `${v} ${receipt.chosen[k]}\n` : `${v}\n`).join(''));
  }

  const checks = { signature: signatureCheck, output: outputCheck, stamp: stampCheck, values: valuesCheck };
  if (a.entrants !== null) checks.entrants = entrantsCheck;

  async function run(name) {
    const element = document.querySelector(`[data-check="${name}"]`);
    let verdict, why;
    try {
      why = await checks[name]();
      verdict = 'held';
    } catch (e) {
      verdict = e instanceof Flawed ? 'failed' : 'unchecked';
      why = e instanceof Flawed || e instanceof Unchecked ? e.message : `this browser could not check it (${e})`;
    }
    element.querySelector('.verdict').textContent = { held: 'held', failed: 'FAILED', unchecked: 'not checked' }[verdict];
    element.querySelector('.why').textContent = why;
    element.dataset.verdict = verdict;
    return verdict;
  }

  (async () => {
    try {
      await showData();
    } catch (e) {
      // Shown as the tool wrote it; the checks say what is wrong.
    }
    const verdicts = await Promise.all(Object.keys(checks).map(run));
    const names = (v) => Object.keys(checks).filter((_, k) => verdicts[k] === v).join(', ');
    const whole = verdicts.includes('failed') ? 'failed' : verdicts.includes('unchecked') ? 'unchecked' : 'held';
    document.getElementById('verdict').textContent = {
      held: 'Every check held: the record is signed by the key below, it is the record announced, and the values follow from it.',
      failed: `Not every check held: ${names('failed')} failed.`,
      unchecked: `Not every check could be made in this browser (${names('unchecked')}); none that was made failed.`,
    }[whole];
    document.body.dataset.verdict = whole;
  })();
})();
