import { describe, expect, it } from "vitest";
import { printBluetooth, printUsb, type WebBluetooth, type WebUsb } from "../src/printing/web_devices";

const job = Uint8Array.from({ length: 250 }, (_, i) => i);

describe("browser devices (fakes of the two interfaces)", () => {
  it("writes a Bluetooth job in chunks of 100 bytes, in order, then disconnects", async () => {
    const writes: number[][] = [];
    let disconnected = false;
    const bluetooth: WebBluetooth = {
      requestDevice: async () => ({
        gatt: {
          connect: async () => ({
            getPrimaryService: async () => ({
              getCharacteristic: async () => ({ writeValue: async (value: Uint8Array) => void writes.push([...value]) }),
            }),
            disconnect: () => void (disconnected = true),
          }),
        },
      }),
    };
    await printBluetooth(bluetooth, job);
    expect(writes.map((w) => w.length)).toEqual([100, 100, 50]);
    expect(writes.flat()).toEqual([...job]);
    expect(disconnected).toBe(true);
  });

  it("sends a USB job to the first OUT endpoint of the printer-class interface", async () => {
    const log: string[] = [];
    const usb: WebUsb = {
      requestDevice: async (options) => {
        log.push(`request ${JSON.stringify(options)}`);
        return {
          configuration: {
            interfaces: [
              { interfaceNumber: 0, alternate: { interfaceClass: 0xff, endpoints: [{ endpointNumber: 1, direction: "out" }] } },
              {
                interfaceNumber: 1,
                alternate: {
                  interfaceClass: 7,
                  endpoints: [
                    { endpointNumber: 2, direction: "in" },
                    { endpointNumber: 3, direction: "out" },
                    { endpointNumber: 4, direction: "out" },
                  ],
                },
              },
            ],
          },
          open: async () => void log.push("open"),
          close: async () => void log.push("close"),
          selectConfiguration: async () => void log.push("select"),
          claimInterface: async (n) => void log.push(`claim ${n}`),
          releaseInterface: async (n) => void log.push(`release ${n}`),
          transferOut: async (endpoint, data) => void log.push(`out ${endpoint} ${data.length}`),
        };
      },
    };
    await printUsb(usb, job);
    expect(log).toEqual(['request {"filters":[{"classCode":7}]}', "open", "claim 1", "out 3 250", "release 1", "close"]);
  });

  it("says so when the browser has neither interface", async () => {
    await expect(printBluetooth(undefined, job)).rejects.toThrow("Bluetooth non disponible dans ce navigateur.");
    await expect(printUsb(undefined, job)).rejects.toThrow("USB non disponible dans ce navigateur.");
  });
});
