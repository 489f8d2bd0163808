/*
 * Checks how SSHWire writes and reads 32-bit integers and length-prefixed strings in a QByteArray,
 * where reads move a position forward and throw when bytes run out.
 */
#include "core/ssh/SSHWire.h"

#include <gtest/gtest.h>

using namespace pelidor;

TEST(SSHWireTest, WritesBigEndianIntegersAndLengthPrefixedStrings)
{
    QByteArray buffer("x");
    SSHWire::appendUInt32(0x01020304, buffer);
    SSHWire::appendUInt32(0xffffffff, buffer);
    SSHWire::appendString("abc", buffer);
    SSHWire::appendString(QByteArray(), buffer);
    EXPECT_EQ(buffer.toHex(), QByteArray("78"
                                         "01020304"
                                         "ffffffff"
                                         "00000003616263"
                                         "00000000"));

    // Begins after the "x", which is there to show that the appends keep what the buffer already
    // holds.
    qsizetype position = 1;
    EXPECT_EQ(SSHWire::readUInt32(buffer, position), 0x01020304u);
    EXPECT_EQ(SSHWire::readUInt32(buffer, position), 0xffffffffu);
    EXPECT_EQ(SSHWire::readString(buffer, position), QByteArray("abc"));
    EXPECT_EQ(SSHWire::readString(buffer, position), QByteArray());
    EXPECT_EQ(position, buffer.size());
}

TEST(SSHWireTest, ShortBuffersThrowTruncated)
{
    struct Case {
        const char *hex;
        bool string;
        qsizetype positionAfter;
    };
    // Three bytes are too few for any integer, so the position stays at 0. The last case claims
    // 4294967295 bytes with one present; the check must not overflow on such a length.
    const Case cases[] = {
        {"", false, 0},
        {"000000", false, 0},
        {"00000005616263", true, 4}, // the length is consumed before the second check fails
        {"000000", true, 0},
        {"ffffffff00", true, 4},
    };
    for (const Case &c : cases) {
        const QByteArray buffer = QByteArray::fromHex(c.hex);
        qsizetype position = 0;
        try {
            if (c.string)
                SSHWire::readString(buffer, position);
            else
                SSHWire::readUInt32(buffer, position);
            ADD_FAILURE() << c.hex << " did not throw";
        } catch (const SSHWire::WireError &error) {
            EXPECT_EQ(error, SSHWire::WireError::truncated()) << c.hex;
        }
        // Checked after the catch, because the position must be right even when the read threw.
        EXPECT_EQ(position, c.positionAfter) << c.hex;
    }
}

TEST(SSHWireTest, ReadStringReturnsAnIndependentCopy)
{
    QByteArray buffer;
    SSHWire::appendString("key", buffer);
    qsizetype position = 0;
    const QByteArray read = SSHWire::readString(buffer, position);
    // Index 4 is the "k", just past the four length bytes.
    buffer[4] = 'K';
    EXPECT_EQ(read, QByteArray("key"));
}
