// The page's PNG decoder (tools/zephel/serve/web/png.js) against pngjs's
// encoder: every row filter PNG has, pixels of every alpha, and the kinds of
// PNG the page does not read refused. No browser: the page's script runs in
// a context with node's own streams, which a browser has too. Run by ctest as
//     node --test tests/browser/png.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { PNG } from 'pngjs';

const web = join(import.meta.dirname, '..', '..', 'tools', 'zephel', 'serve', 'web');

function pageDecoder() {
  const context = vm.createContext({
    DecompressionStream,
    ReadableStream,
    ImageData: class {
      constructor(width, height) {
        Object.assign(this, { width, height, data: new Uint8ClampedArray(width * height * 4) });
      }
    },
  });
  vm.runInContext(readFileSync(join(web, 'png.js'), 'utf8'), context);
  return context.decodePng;
}

// Straight RGBA with runs (which the filters turn into small numbers) and
// noise (which makes their sums wrap).
function picture(width, height) {
  const png = new PNG({ width, height });
  let seed = 7;
  for (let i = 0; i < png.data.length; ++i) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    png.data[i] = (i >> 6) % 3 === 0 ? (i >> 2) & 0xff : seed >>> 24;
  }
  return png;
}

test('every row filter decodes to the encoded pixels', async () => {
  const decodePng = pageDecoder();
  const source = picture(37, 23);
  for (const filterType of [0, 1, 2, 3, 4]) {
    const bytes = PNG.sync.write(source, { filterType, colorType: 6, inputHasAlpha: true });
    const got = await decodePng(new Uint8Array(bytes));
    assert.equal(got.width, 37);
    assert.equal(got.height, 23);
    assert.deepEqual(Buffer.from(got.data), source.data, `filter ${filterType}`);
  }
});

test('PNGs other than 8-bit RGBA, and bytes that are no PNG, are refused', async () => {
  const decodePng = pageDecoder();
  const source = picture(5, 4);
  for (const [name, bytes, message] of [
    ['RGB', PNG.sync.write(source, { colorType: 2, inputHasAlpha: true }), /colour type 2/],
    ['16-bit', PNG.sync.write(source, { colorType: 6, bitDepth: 16, inputHasAlpha: true }), /depth 16/],
    ['not a PNG', Buffer.from('GIF89a but not really'), /not a PNG/],
  ])
    await assert.rejects(decodePng(new Uint8Array(bytes)), message, name);
});
