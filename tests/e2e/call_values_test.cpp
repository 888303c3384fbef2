// What a page passes reaches the shell as the value JSON.stringify gives of it, whichever
// of its arrays travel as bytes: the shell's event module hands an emitted payload back to
// the page's listener, so the page sees what the shell got.
#include <gtest/gtest.h>

#include "e2e/print_page.h"
#include "printing/loopback_printer.h"

namespace quorvel::e2e {
namespace {

using printing::testing::Endpoint;
using printing::testing::LoopbackPrinter;

// Each case makes a value; the page emits it and compares the payload its listener gets
// with JSON.stringify of a second, equal value. It answers the cases that differ.
constexpr char kCases[] = R"js(
  const hole = [1, , 3];
  const shared = [4, 5];
  let reads = 0;
  const counted = [1, 2, 3];
  Object.defineProperty(counted, 1, { get() { ++reads; return 2; }, enumerable: true });
  class Bytes extends Array {}
  const cases = {
    'bytes': () => [0, 1, 9, 10, 99, 100, 254, 255],
    'bytes at every depth': () => ({ a: [[1, 2], [3, 300], [], [[4]], 'x'], b: { c: [5], d: [[6, 7], 1.5] }, e: [8] }),
    'a job beside texts that look like arrays': () => ({ s: '[1, 2]', t: [1, 2], u: '][', v: ['[]', 7] }),
    'minus zero is a byte': () => [-0, 5],
    'numbers that are not bytes': () => [[1, 256], [1, -1], [1, 1.5], [1, NaN], [1, Infinity], [2 ** 32]],
    'elements that are not numbers': () => [[1, '65'], [1, null], [1, true], [1, {}], [1, new Number(5)], [1, undefined]],
    'holes and a short array': () => { const a = [1]; a.length = 3; return [hole, a]; },
    'a hole the prototype fills': () => { Array.prototype[1] = 7; try { return JSON.parse(JSON.stringify([1, , 3])); } finally { delete Array.prototype[1]; } },
    'toJSON giving bytes, and an array whose toJSON gives text': () =>
      ({ a: { toJSON() { return [9, 8]; } }, b: Object.assign([1, 2], { toJSON() { return 'x'; } }) }),
    'an array with more than elements': () => Object.assign([1, 2], { extra: 3 }),
    'one array at two places': () => ({ x: shared, y: shared, z: [shared] }),
    'a proxy of an array': () => new Proxy([1, 2, 3], {}),
    'a proxy that changes an element': () => new Proxy([1, 2, 3], { get: (t, k) => (k === '1' ? 300 : t[k]) }),
    'an element behind a getter': () => counted,
    'an array of a subclass': () => Bytes.from([1, 2]),
    'a typed array inside the arguments': () => ({ p: new Uint8Array([1, 2]) }),
    'empty arrays': () => [[], [[]], {}],
    'a long run of bytes': () => Array.from({ length: 3000 }, (_, i) => i % 256),
  };
  const differ = {};
  for (const [name, make] of Object.entries(cases)) {
    let got;
    const arrived = new Promise((resolve) => { got = resolve; });
    const stop = await window.__SHELL__.event.listen('echo', (e) => got(JSON.stringify(e.payload)));
    await window.__SHELL__.event.emit('echo', make());
    const payload = await arrived;
    stop();
    const expected = JSON.stringify(make());
    if (payload !== expected) differ[name] = payload.slice(0, 200) + ' instead of ' + expected.slice(0, 200);
  }
  return differ;
)js";

TEST(CallValues, APagesValuesReachTheShellAsJsonGivesThem) {
    ApplicationPage page;
    ASSERT_TRUE(page.shown());
    EXPECT_EQ(page.eval(kCases), nlohmann::json::object());
}

TEST(CallValues, JobsInAnyFormReachThePrinterAsJsonGivesThem) {
    LoopbackPrinter printer;
    ASSERT_TRUE(printer.ok());
    ApplicationPage page;
    ASSERT_TRUE(page.shown());
    struct Job {
        const char* payload_js;
        std::vector<std::uint8_t> expected;
    };
    const Job jobs[] = {
        {"new Proxy([27, 64, 10], {})", {27, 64, 10}},
        {"{toJSON() { return [1, 2]; }}", {1, 2}},
        {"[-0, 255]", {0, 255}},
        {"[new Number(5), 6]", {5, 6}},  // not bytes on the page, bytes once written as JSON
        {"Object.assign([7, 8], {extra: 9})", {7, 8}},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.payload_js);
        EXPECT_EQ(page.call("print_document", network_args(printer.address(), job.payload_js)), resolved(nullptr));
        EXPECT_EQ(printer.next_job(), std::optional(job.expected));
    }
}

// The limit on a call's arguments counts a byte array as the text it would be: two to four
// bytes an element, so these 17 million elements are on either side of 64 MiB.
TEST(CallValues, AByteArrayIsWeighedAsItsText) {
    ApplicationPage page;
    ASSERT_TRUE(page.shown());
    const auto job = [&](int value) {
        return page.call("print_document",
                         "{connexionType: 'none', printerAddress: '', payload: new Array(17000000).fill(" +
                             std::to_string(value) + ")}");
    };
    EXPECT_EQ(job(0), rejected("No printer configured"));
    EXPECT_EQ(job(100), rejected("arguments larger than 64 MiB"));
}

}  // namespace
}  // namespace quorvel::e2e
