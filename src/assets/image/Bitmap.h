#pragma once
// TBitmap: a BMP image in memory and the carrier of 32-bit pixel blocks
// between the image code and the sprite code. Pixels are kept top row first
// in the file's byte order (B, G, R[, A]); 8-bit palette images become 32-bit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual bool LoadFromMemory(const uint8_t* data, size_t length) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    // The address of row (top row 0) and the stride; an empty bitmap first
    // gets a block for its size and format.
    virtual uint8_t* Lock(int32_t row, int32_t* stride) = 0;
    virtual void Unlock() = 0;
    virtual void Assign(const IBitmap& other) = 0;
    virtual void FreeData() = 0;
};

// Formats: 1: 1 bit, 2: 4 bits, 3: 8 bits with palette, 4: 15 bits,
// 5: 16 bits, 6: 24 bits, 7: 32 bits.
int32_t Bitmap_FormatOfBits(int bits);
// Bytes per row of a format at a width (unpadded).
int32_t Bitmap_Stride(int32_t format, int32_t width);

class TBitmap : public IBitmap {
public:
    TBitmap() = default;
    // A 32-bit bitmap holding a copy of width * height words.
    TBitmap(const uint32_t* pixels, int32_t width, int32_t height);

    // Reads a BMP file. Refuses (false, LastError() says why) a file without
    // "BM", a header, palette or pixel block outside the data, compression
    // other than none (or bit fields at 32 bits), and unsupported depths.
    // Heights below 0 (top row first) are read as such.
    bool LoadFromMemory(const uint8_t* data, size_t length) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, int32_t* stride) override;
    void Unlock() override {}
    void Assign(const IBitmap& other) override;
    void FreeData() override;

    int32_t GetStride() const { return m_stride; }
    int32_t ChangeCount() const { return m_changes; }
    const std::vector<uint8_t>& Data() const { return m_data; }
    const std::string& LastError() const { return m_error; }

private:
    bool Refuse(const char* why);
    void Restride();

    std::vector<uint8_t> m_data; // rows, top row first
    int32_t m_format = 7;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    int32_t m_changes = -1;
    std::string m_error;
};
