// GoogleTest comes first: cpprestsdk defines a macro U that its templates would trip over.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api/TokenHolder.h"

namespace {

// Every character is checked, so a digit, a sign or any non-ASCII unit fails the test.
TEST(TokenHolderTest, ThePlaceholderIsTwelveAsciiLetters)
{
    const std::u16string placeholder = TokenHolder::Placeholder;
    ASSERT_EQ(placeholder.size(), 12u);
    for (const char16_t c : placeholder) {
        EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
    }
}

TEST(TokenHolderTest, EachCredentialPairHasItsOwnToken)
{
    // A local holder, separate from the process-wide instance, starts every pair at the
    // placeholder.
    TokenHolder holder;
    EXPECT_EQ(holder.GetToken(u"role", u"secret"), TokenHolder::Placeholder);

    holder.SetToken(u"role", u"secret", u"t1");
    EXPECT_EQ(holder.GetToken(u"role", u"secret"), u"t1");
    // Changing either half, or swapping the two, gives a different pair that still has the
    // placeholder.
    EXPECT_EQ(holder.GetToken(u"role", u"other"), TokenHolder::Placeholder);
    EXPECT_EQ(holder.GetToken(u"other", u"secret"), TokenHolder::Placeholder);
    EXPECT_EQ(holder.GetToken(u"secret", u"role"), TokenHolder::Placeholder);
    // The pair is two strings, not their concatenation.
    EXPECT_EQ(holder.GetToken(u"roles", u"ecret"), TokenHolder::Placeholder);

    // Setting the same pair again overwrites its token, and the empty pair is an ordinary key.
    holder.SetToken(u"role", u"secret", u"t2");
    EXPECT_EQ(holder.GetToken(u"role", u"secret"), u"t2");
    holder.SetToken(u"", u"", u"empty-pair");
    EXPECT_EQ(holder.GetToken(u"", u""), u"empty-pair");
}

TEST(TokenHolderTest, InitializeStartsAFreshProcessWideHolder)
{
    // GetInstance returns the same pointer on repeated calls until Initialize replaces the holder,
    // and the old tokens go with it.
    TokenHolder* first = TokenHolder::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(TokenHolder::GetInstance(), first);
    first->SetToken(u"role", u"secret", u"t1");

    TokenHolder::Initialize();
    EXPECT_EQ(TokenHolder::GetInstance()->GetToken(u"role", u"secret"), TokenHolder::Placeholder);
}

TEST(TokenHolderTest, ConcurrentReadersSeeWholeTokens)
{
    // Starting fresh makes the placeholder the only value a reader may see before the first write.
    TokenHolder::Initialize();
    const std::u16string a(64, u'a');
    const std::u16string b(64, u'b');
    std::vector<std::thread> threads;
    // Threads 0 and 2 keep switching the pair between 64 a's and 64 b's, while threads 1 and 3
    // read it. A mix of a's and b's, or a cut-off token, would fail the check.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                TokenHolder* holder = TokenHolder::GetInstance();
                if (t % 2 == 0) {
                    holder->SetToken(u"role", u"secret", (i % 2 == 0) ? a : b);
                } else {
                    const std::u16string token = holder->GetToken(u"role", u"secret");
                    EXPECT_TRUE(token == a || token == b || token == TokenHolder::Placeholder);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace
