// The copy of a text into the caller's buffer, linked from the export sources: at most 32001
// bytes, then one zero byte, and nothing after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/ApiFrame.h"

namespace {

using Orn::Api::copyOut;
using Orn::Api::kTextCopyLimit;

TEST(CopyOut, CutsAtTheLimitAndLeavesTheRestOfTheBuffer) {
    ASSERT_EQ(kTextCopyLimit, 32001u);
    constexpr char kFill = '\x7f';
    for (size_t length : {size_t{0}, size_t{32000}, size_t{32001}, size_t{32002}, size_t{100000}}) {
        SCOPED_TRACE(length);
        std::wstring text(length, L'A');
        if (length > 0) text[0] = L'Б';   // encoded as one byte in code page 1251
        std::vector<char> buffer(32002 + 16, kFill);
        EXPECT_EQ(copyOut(text, buffer.data()), buffer.data());
        const size_t copied = length < 32001 ? length : 32001;
        EXPECT_EQ(std::string(buffer.data()).size(), copied);
        EXPECT_EQ(buffer[copied], '\0');
        for (size_t i = copied + 1; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], kFill) << "byte " << i << " was written";
    }
    EXPECT_EQ(copyOut(L"text", nullptr), nullptr);
}

} // namespace
