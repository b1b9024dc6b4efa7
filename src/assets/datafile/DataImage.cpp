/*
 * Holds the address and length of the current data image as a pair; a null address always goes
 * with length 0.
 */
#include "assets/datafile/DataImage.h"

namespace {
uint8_t* s_image = nullptr;
uint64_t s_length = 0;
} // namespace

uint8_t* DataFile_Image() {
    return s_image;
}

uint64_t DataFile_ImageLength() {
    return s_length;
}

DataView DataFile_ImageView() {
    return DataView{s_image, s_image ? s_length : 0};
}

void DataFile_SetImage(uint8_t* image, uint64_t length) {
    s_image = image;
    s_length = image ? length : 0;
}
