// Decoding images into pixels, through the browser's canvas.

import type { RgbaImage } from "./escpos";

export async function loadImage(url: string): Promise<HTMLImageElement> {
  const image = new Image();
  image.decoding = "async";
  image.src = url;
  await image.decode();
  return image;
}

/** The image scaled to the given width (and to height, or keeping its proportions), as RGBA pixels. */
export async function decodeImage(url: string, width: number, height?: number): Promise<RgbaImage> {
  const image = await loadImage(url);
  const h = height ?? Math.max(1, Math.round((image.naturalHeight * width) / image.naturalWidth));
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = h;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("canvas 2d indisponible");
  context.drawImage(image, 0, 0, width, h);
  const pixels = context.getImageData(0, 0, width, h);
  return { width, height: h, data: pixels.data };
}
