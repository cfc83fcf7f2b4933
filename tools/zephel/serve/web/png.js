// PNG decoding for the page's pictures. The server writes 8-bit RGBA,
// non-interlaced; nothing else is read. The browser's own zlib inflates
// (DecompressionStream), and in Chromium its work runs in promise
// reactions, not in tasks of their own: a picture decoded on its message is
// drawn before the page's next task (the next message, input, a frame),
// where an image decoder (createImageBitmap) hands the bytes to other
// threads and waits its turn to come back.
'use strict';

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

// Four bytes added each to each, without carries between them: a pixel
// whose channels each wrap to a byte, as the filters' sums do.
function addBytes(a, b) {
  return ((a & 0x7f7f7f7f) + (b & 0x7f7f7f7f)) ^ ((a ^ b) & 0x80808080);
}

// The rows' filters (PNG's five) undone into `out`, a Uint8Array over
// whole pixels. Sub and Up, which the server writes, add a pixel at a time.
function unfilterRows(raw, width, height, out) {
  const stride = width * 4;
  const pixels = new Uint32Array(out.buffer, out.byteOffset, width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const src = y * (stride + 1) + 1;
    const row = y * stride;
    const up = row - stride;
    const hasUp = y > 0;
    out.set(raw.subarray(src, src + stride), row);
    switch (filter) {
      case 0:
        break;
      case 1:  // Sub
        for (let i = y * width + 1, end = (y + 1) * width; i < end; ++i) pixels[i] = addBytes(pixels[i], pixels[i - 1]);
        break;
      case 2:  // Up
        if (hasUp) for (let i = y * width, end = (y + 1) * width; i < end; ++i) pixels[i] = addBytes(pixels[i], pixels[i - width]);
        break;
      case 3:  // Average
        for (let i = 0; i < stride; ++i) {
          const left = i >= 4 ? out[row + i - 4] : 0;
          out[row + i] += (left + (hasUp ? out[up + i] : 0)) >> 1;
        }
        break;
      case 4:  // Paeth
        for (let i = 0; i < stride; ++i) {
          const a = i >= 4 ? out[row + i - 4] : 0;
          const b = hasUp ? out[up + i] : 0;
          const c = hasUp && i >= 4 ? out[up + i - 4] : 0;
          const pa = Math.abs(b - c);
          const pb = Math.abs(a - c);
          const pc = Math.abs(a + b - 2 * c);
          out[row + i] += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        break;
      default:
        throw new Error(`PNG row ${y} has unknown filter ${filter}`);
    }
  }
}

function joined(parts, size) {
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(size);
  let offset = 0;
  for (const p of parts) {
    out.set(p, offset);
    offset += p.length;
  }
  return out;
}

async function inflate(deflated) {
  const reader = new ReadableStream({
    start(c) {
      c.enqueue(deflated);
      c.close();
    },
  }).pipeThrough(new DecompressionStream('deflate')).getReader();
  const parts = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return joined(parts, size);
    parts.push(value);
    size += value.length;
  }
}

// The picture in `bytes` (a PNG file) as ImageData: straight RGBA, as
// putImageData takes it.
async function decodePng(bytes) {
  if (PNG_SIGNATURE.some((b, i) => bytes[i] !== b)) throw new Error('not a PNG file');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let width = 0;
  let height = 0;
  const parts = [];
  let size = 0;
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = view.getUint32(at + 8);
      height = view.getUint32(at + 12);
      const [depth, colour, , , interlace] = data.subarray(8, 13);
      if (depth !== 8 || colour !== 6 || interlace !== 0)
        throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}: only 8-bit RGBA, not interlaced`);
    } else if (type === 'IDAT') {
      parts.push(data);
      size += data.length;
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  if (!width || !height) throw new Error('a PNG without a picture');
  const raw = await inflate(joined(parts, size));
  if (raw.length !== height * (width * 4 + 1)) throw new Error(`a PNG of ${width} x ${height} with ${raw.length} bytes of rows`);
  const picture = new ImageData(width, height);
  // A clamped array would saturate the sums.
  unfilterRows(raw, width, height, new Uint8Array(picture.data.buffer));
  return picture;
}
