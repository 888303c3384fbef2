// Receipt printers reached by the browser itself, when the page runs outside the shell.
// Minimal shapes of the Web Bluetooth and WebUSB interfaces, as far as this file uses them.

import { UserError } from "./errors";

interface BluetoothCharacteristic {
  writeValue(value: Uint8Array): Promise<void>;
}
interface BluetoothService {
  getCharacteristic(uuid: string | number): Promise<BluetoothCharacteristic>;
}
interface BluetoothDevice {
  gatt?: { connect(): Promise<{ getPrimaryService(uuid: string | number): Promise<BluetoothService>; disconnect(): void }> };
}
export interface WebBluetooth {
  requestDevice(options: unknown): Promise<BluetoothDevice>;
}

interface UsbEndpoint {
  endpointNumber: number;
  direction: "in" | "out";
}
interface UsbInterface {
  interfaceNumber: number;
  alternate: { interfaceClass: number; endpoints: UsbEndpoint[] };
}
interface UsbDevice {
  configuration: { interfaces: UsbInterface[] } | null;
  open(): Promise<void>;
  close(): Promise<void>;
  selectConfiguration(value: number): Promise<void>;
  claimInterface(n: number): Promise<void>;
  releaseInterface(n: number): Promise<void>;
  transferOut(endpoint: number, data: Uint8Array): Promise<unknown>;
}
export interface WebUsb {
  requestDevice(options: unknown): Promise<UsbDevice>;
}

/** The serial-port profile that Bluetooth receipt printers commonly offer. */
const printerService = "000018f0-0000-1000-8000-00805f9b34fb";
const printerCharacteristic = "00002af1-0000-1000-8000-00805f9b34fb";
export const bluetoothChunk = 100;
const printerClass = 7;

export async function printBluetooth(bluetooth: WebBluetooth | undefined, job: Uint8Array): Promise<void> {
  if (!bluetooth) throw new UserError("Bluetooth non disponible dans ce navigateur.");
  // Many printers do not advertise the service, so every device is offered.
  const device = await bluetooth.requestDevice({ acceptAllDevices: true, optionalServices: [printerService] });
  if (!device.gatt) throw new UserError("Bluetooth non disponible dans ce navigateur.");
  const server = await device.gatt.connect();
  try {
    const service = await server.getPrimaryService(printerService);
    const characteristic = await service.getCharacteristic(printerCharacteristic);
    for (let at = 0; at < job.length; at += bluetoothChunk) {
      await characteristic.writeValue(job.slice(at, at + bluetoothChunk));
    }
  } finally {
    server.disconnect();
  }
}

export async function printUsb(usb: WebUsb | undefined, job: Uint8Array): Promise<void> {
  if (!usb) throw new UserError("USB non disponible dans ce navigateur.");
  const device = await usb.requestDevice({ filters: [{ classCode: printerClass }] });
  await device.open();
  try {
    if (device.configuration === null) await device.selectConfiguration(1);
    const iface = device.configuration?.interfaces.find((i) => i.alternate.interfaceClass === printerClass);
    const endpoint = iface?.alternate.endpoints.find((e) => e.direction === "out");
    if (!iface || !endpoint) throw new UserError("Imprimante USB introuvable.");
    await device.claimInterface(iface.interfaceNumber);
    try {
      await device.transferOut(endpoint.endpointNumber, job);
    } finally {
      await device.releaseInterface(iface.interfaceNumber);
    }
  } finally {
    await device.close();
  }
}
