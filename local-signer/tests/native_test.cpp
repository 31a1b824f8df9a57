/*
 * Tests building, signing and verifying native-coin transfers as legacy transactions with an
 * EIP-155 chain id. Oracle vectors fix the exact raw bytes and hash, and native_tx is checked for
 * the order and text of its input errors. The NativeVerify fixture signs one transfer, decodes it
 * back into Fields, and re-encodes it with one field changed per row to see which error
 * verify_native returns. The expected recipient, amount, nonce and sender are checked before the
 * stored payload is examined.
 */
#include "local-signer/native.hpp"

#include <gtest/gtest.h>

#include "base/hex.hpp"
#include "base/keccak.hpp"
#include "local-signer/rlp.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "oracle_vectors.hpp"
#include "signer_test_support.hpp"

namespace zarvo_local_signer::restricted {
namespace {

// The cast to unsigned char keeps std::toupper defined for bytes above 127.
std::string upper_case(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(NativeVectors, SignaturesMatchViemAndEthersByteForByteAndVerify) {
    const auto vectors = load_oracle_vectors("native.json");
    for (const auto& c : vectors["cases"]) {
        const std::string to = c["to"], amount = c["amount"], nonce = c["nonce"];
        SCOPED_TRACE(c["raw"].get<std::string>());
        // The signer's derived address must equal the vector's sender before any signature is
        // compared.
        const auto signer = signer_for(c["key"].get<std::string>());
        EXPECT_EQ(base::to_hex_prefixed(signer.address()), c["from"].get<std::string>());
        const auto signed_tx = signer.sign_native(to, amount, nonce);
        ASSERT_TRUE(signed_tx) << signed_tx.error();
        EXPECT_EQ(signed_tx->raw, c["raw"].get<std::string>());
        EXPECT_EQ(signed_tx->hash, c["hash"].get<std::string>());
        // Verification runs on the vector's own raw and hash, not on this code's output, so
        // signing and verifying are each checked against the oracle.
        const NativeSigned oracle{c["raw"], c["hash"]};
        const auto verified =
            verify_native(oracle, c["from"].get<std::string>(), to, amount, nonce);
        EXPECT_TRUE(verified) << verified.error();
    }
}

TEST(NativeTx, ChecksRecipientAmountAndNonceInOrder) {
    const std::string to = "0x8ba1f109551bd432803012645ac136ddd64dba72";
    struct Case {
        std::string to, amount, nonce;
        std::string_view error;  // empty: accepted
    };
    // The nonce must fit in 64 bits: 18446744073709551615 is 2^64 − 1 and passes, and one more
    // overflows. Leading zeros are refused. 79 ones exceed 2^256, which has 78 digits.
    const Case cases[] = {
        {to, "1", "18446744073709551615", ""},
        {to, "1", "0", ""},
        {to, "0", "1", "zero amount"},
        {to, "1", "18446744073709551616", "native nonce overflow"},
        // The nonce is tested before the amount.
        {to, "0", "18446744073709551616", "native nonce overflow"},
        {to, "1", "007", "invalid decimal integer"},
        {to, "01", "1", "invalid decimal integer"},
        {to, std::string(79, '1'), "1", "integer out of range"},
        {"0x8BA1F109551BD432803012645AC136DDD64DBA72", "1", "1", "noncanonical address"},
        {"0x0000000000000000000000000000000000000000", "1", "1", "zero address forbidden"},
        // The recipient is tested before the amount.
        {"0x1234", "x", "1", "invalid address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to + " " + c.amount + " " + c.nonce);
        const auto tx = native_tx(c.to, c.amount, c.nonce);
        if (c.error.empty()) {
            ASSERT_TRUE(tx) << tx.error();
            // 0x8b is the recipient's first byte, showing the hex address is decoded in order.
            EXPECT_EQ(tx->to[0], 0x8b);
            // Every accepted transfer has the same fixed shape: 21000 gas, zero gas price, no
            // input and chain id 263031.
            EXPECT_EQ(tx->gas_limit, base::U256::from_u64(21000));
            EXPECT_TRUE(tx->gas_price.is_zero() && tx->input.empty());
            EXPECT_EQ(tx->chain_id, 263031u);
        } else {
            ASSERT_FALSE(tx);
            EXPECT_EQ(tx.error(), c.error);
        }
    }
}

// The group order of secp256k1.
const base::U256 ORDER = base::U256::from_be(
    std::array<std::uint8_t, 32>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xfe, 0xba, 0xae, 0xdc, 0xe6, 0xaf, 0x48,
                                 0xa0, 0x3b, 0xbf, 0xd2, 0x5e, 0x8c, 0xd0, 0x36, 0x41, 0x41});

// A signed legacy transaction written field by field, to plant one fault at a time.
struct Fields {
    // The first six fields are kept as raw RLP byte strings, so a row can plant a wrong length or
    // any byte value. v, r and s are passed through RlpList::integer.
    std::vector<std::uint8_t> nonce, gas_price, gas_limit, to, value, input;
    std::uint64_t v = 0;
    base::U256 r, s;

    // Encodes the nine items in legacy order: nonce, gas price, gas limit, to, value, input, v, r,
    // s. It pairs the 0x hex of the bytes with the 0x hex of their Keccak-256 hash, the same pair
    // sign_native returns.
    NativeSigned encode() const {
        const auto bytes = RlpList()
                               .bytes(nonce)
                               .bytes(gas_price)
                               .bytes(gas_limit)
                               .bytes(to)
                               .bytes(value)
                               .bytes(input)
                               .integer(base::U256::from_u64(v))
                               .integer(r)
                               .integer(s)
                               .encode();
        return {base::to_hex_prefixed(bytes), base::to_hex_prefixed(base::keccak256(bytes))};
    }
};

class NativeVerify : public testing::Test {
  protected:
    static constexpr std::string_view TO = "0x8ba1f109551bd432803012645ac136ddd64dba72";
    static constexpr std::string_view AMOUNT = "1000000000000000000";
    static constexpr std::string_view NONCE = "5";

    // Members are initialised in declaration order, so m_signer exists before m_signed is signed
    // with it.
    NativeVerify()
        : m_signer(
              signer_for("0x1111111111111111111111111111111111111111111111111111111111111111")),
          m_other(signer_for("0x2222222222222222222222222222222222222222222222222222222222222222")),
          m_signed(m_signer.sign_native(TO, AMOUNT, NONCE).value()),
          m_sender(base::to_hex_prefixed(m_signer.address())) {
        // Strips the 0x, decodes the hex, and splits the payload into exactly nine RLP items.
        // These are copied into m_fields so that encode() can reproduce m_signed.raw.
        const auto bytes = base::from_hex(std::string_view(m_signed.raw).substr(2)).value();
        const auto list = rlp_decode_list(bytes, 9).value();
        const auto copy = [&](std::size_t i) {
            return std::vector<std::uint8_t>(list.items[i].begin(), list.items[i].end());
        };
        m_fields = {copy(0),
                    copy(1),
                    copy(2),
                    copy(3),
                    copy(4),
                    copy(5),
                    rlp_integer(list.items[6])->to_u64().value(),
                    *rlp_integer(list.items[7]),
                    *rlp_integer(list.items[8])};
    }

    // EIP-155 sets v = 2 × chain id + 35 + parity, and 2 × chain id is even, so (v − 35) mod 2 is
    // the parity. With chain id 263031, v 526097 gives 0 and v 526098 gives 1.
    std::uint8_t parity() const { return static_cast<std::uint8_t>((m_fields.v - 35) % 2); }

    UnlockedSigner m_signer;
    UnlockedSigner m_other;
    NativeSigned m_signed;
    std::string m_sender;
    Fields m_fields;
};

TEST_F(NativeVerify, SigningIsDeterministicAndVerifies) {
    const auto again = m_signer.sign_native(TO, AMOUNT, NONCE);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->raw, m_signed.raw);
    EXPECT_EQ(again->hash, m_signed.hash);
    // Shows the decode and re-encode round trip is exact, so each mutated row differs from the
    // signed payload only by its own change.
    EXPECT_TRUE(m_fields.encode().raw == m_signed.raw);
    EXPECT_TRUE(verify_native(m_signed, m_sender, TO, AMOUNT, NONCE));
}

TEST_F(NativeVerify, RefusesEveryMutationWithItsMessage) {
    const auto with = [&](auto change) {
        Fields f = m_fields;
        change(f);
        return f.encode();
    };
    const auto raw_only = [&](std::string raw) {
        return NativeSigned{std::move(raw), m_signed.hash};
    };
    const std::string upper = "0x" + upper_case(m_signed.raw.substr(2));
    std::string off_hash = m_signed.hash;
    off_hash.back() = off_hash.back() == '0' ? '1' : '0';
    // v27 is the pre-EIP-155 form of the same signature. v_chain1 keeps the parity under chain id
    // 1, giving 37 or 38. v_flipped is the other parity under the real chain id.
    const std::uint64_t v27 = 27 + parity();
    const std::uint64_t v_chain1 = 2 * 1 + 35 + parity();
    const std::uint64_t v_flipped = 2 * 263031 + 35 + (parity() ^ 1);
    // ORDER − s is the other valid s for the same r; combined with the flipped parity it forms the
    // high-s twin below.
    const base::U256 high_s = base::checked_sub(ORDER, m_fields.s).value();
    // A valid signature of the same transfer by another key, checked against this sender.
    const auto other_signed = m_other.sign_native(TO, AMOUNT, NONCE).value();

    struct Case {
        const char* why;
        NativeSigned stored;
        std::string_view error;  // empty: accepted
        std::string sender;
    };
    // Upper-case digits, a missing or 0X prefix and one extra byte are reported as mismatch. Odd
    // length, non-hex text, an empty string and a truncated list are reported as invalid. The hash
    // must also match digit for digit.
    const Case cases[] = {
        {"as signed", m_signed, "", m_sender},
        {"upper-case hexadecimal", raw_only(upper), "native payload mismatch", m_sender},
        {"no 0x prefix", raw_only(m_signed.raw.substr(2)), "native payload mismatch", m_sender},
        {"0X prefix", raw_only("0X" + m_signed.raw.substr(2)), "native payload mismatch", m_sender},
        {"one extra byte", raw_only(m_signed.raw + "00"), "native payload mismatch", m_sender},
        {"2,049 characters", raw_only("0x" + std::string(2047, '0')), "invalid native payload",
         m_sender},
        {"odd digit count", raw_only(m_signed.raw + "0"), "invalid native payload", m_sender},
        {"not hexadecimal", raw_only("0xzz"), "invalid native payload", m_sender},
        {"empty", raw_only(""), "invalid native payload", m_sender},
        {"truncated list", raw_only(m_signed.raw.substr(0, m_signed.raw.size() - 2)),
         "invalid native payload", m_sender},
        {"recipient of 19 bytes", with([](Fields& f) { f.to.pop_back(); }),
         "invalid native payload", m_sender},
        {"v 27", with([&](Fields& f) { f.v = v27; }), "native payload mismatch", m_sender},
        // Neither a pre-EIP-155 parity nor a chain id: not a signed transaction at all.
        {"v 0", with([](Fields& f) { f.v = 0; }), "invalid native payload", m_sender},
        {"v 29", with([](Fields& f) { f.v = 29; }), "invalid native payload", m_sender},
        {"v 34", with([](Fields& f) { f.v = 34; }), "invalid native payload", m_sender},
        {"chain id 1", with([&](Fields& f) { f.v = v_chain1; }), "native payload mismatch",
         m_sender},
        {"another amount", with([](Fields& f) { f.value = {0x01}; }), "native payload mismatch",
         m_sender},
        {"another nonce", with([](Fields& f) { f.nonce = {0x06}; }), "native payload mismatch",
         m_sender},
        {"another recipient", with([](Fields& f) { f.to[19] ^= 1; }), "native payload mismatch",
         m_sender},
        {"contract creation", with([](Fields& f) { f.to.clear(); }), "native payload mismatch",
         m_sender},
        {"gas limit 21001", with([](Fields& f) {
             // 0x5209 is 21001, one above the 21000 that native_tx always sets.
             f.gas_limit = {0x52, 0x09};
         }),
         "native payload mismatch", m_sender},
        {"gas price 1", with([](Fields& f) { f.gas_price = {0x01}; }), "native payload mismatch",
         m_sender},
        {"input data", with([](Fields& f) { f.input = {0x00}; }), "native payload mismatch",
         m_sender},
        {"another key", other_signed, "native payload mismatch", m_sender},
        {"hash off by one digit", NativeSigned{m_signed.raw, off_hash}, "native payload mismatch",
         m_sender},
        {"flipped parity", with([&](Fields& f) { f.v = v_flipped; }), "native payload mismatch",
         m_sender},
        {"high-s twin", with([&](Fields& f) {
             // The high-s twin with flipped parity recovers the same sender for the same fields,
             // and this row expects it to verify.
             f.s = high_s;
             f.v = v_flipped;
         }),
         "", m_sender},
        {"r of zero", with([](Fields& f) { f.r = base::U256::from_u64(0); }), "invalid signature",
         m_sender},
        {"s at the order", with([&](Fields& f) { f.s = ORDER; }), "invalid signature", m_sender},
        {"upper-case sender", m_signed, "noncanonical address",
         "0x" + upper_case(m_sender.substr(2))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        expect_outcome(verify_native(c.stored, c.sender, TO, AMOUNT, NONCE), c.error);
    }
}

TEST_F(NativeVerify, ChecksTheExpectedTransferFirst) {
    // The recipient's form is checked before the payload: an upper-case address fails as
    // noncanonical even though m_signed is valid, and signing refuses it the same way.
    const auto upper_to = verify_native(
        m_signed, m_sender, "0x8BA1F109551BD432803012645AC136DDD64DBA72", AMOUNT, NONCE);
    ASSERT_FALSE(upper_to);
    EXPECT_EQ(upper_to.error(), "noncanonical address");
    const auto signed_upper =
        m_signer.sign_native("0x8BA1F109551BD432803012645AC136DDD64DBA72", AMOUNT, NONCE);
    ASSERT_FALSE(signed_upper);
    EXPECT_EQ(signed_upper.error(), "noncanonical address");
    // A valid payload checked against another amount gives a payload mismatch, not an error about
    // the amount itself.
    const auto other_amount = verify_native(m_signed, m_sender, TO, "2", NONCE);
    ASSERT_FALSE(other_amount);
    EXPECT_EQ(other_amount.error(), "native payload mismatch");
}

}  // namespace
}  // namespace zarvo_local_signer::restricted
