// The maker's text and EXE module (maker.wasm) reduces no picture: the page
// gives an ordinary picture only to the picture module, which links the real
// libimagequant. The flow it shares with intro-make still names the
// quantizer's calls; these answer them here, so that libimagequant stays out
// of the module the page loads first. The first call fails, and the flow
// says so in its own words ("the quantizer could not start").
#include <libimagequant.h>
#include <stddef.h>

liq_attr* liq_attr_create(void) {
    return NULL;
}
void liq_attr_destroy(liq_attr* attr) {
    (void)attr;
}
liq_error liq_set_max_colors(liq_attr* attr, int colors) {
    (void)attr;
    (void)colors;
    return LIQ_UNSUPPORTED;
}
liq_error liq_set_speed(liq_attr* attr, int speed) {
    (void)attr;
    (void)speed;
    return LIQ_UNSUPPORTED;
}
liq_error liq_set_min_posterization(liq_attr* attr, int bits) {
    (void)attr;
    (void)bits;
    return LIQ_UNSUPPORTED;
}
liq_image* liq_image_create_rgba(const liq_attr* attr, const void* bitmap, int width, int height,
                                 double gamma) {
    (void)attr;
    (void)bitmap;
    (void)width;
    (void)height;
    (void)gamma;
    return NULL;
}
liq_error liq_image_add_fixed_color(liq_image* img, liq_color color) {
    (void)img;
    (void)color;
    return LIQ_UNSUPPORTED;
}
void liq_image_destroy(liq_image* img) {
    (void)img;
}
liq_error liq_image_quantize(liq_image* const input_image, liq_attr* const options,
                             liq_result** result_output) {
    (void)input_image;
    (void)options;
    (void)result_output;
    return LIQ_UNSUPPORTED;
}
liq_error liq_set_dithering_level(liq_result* res, float dither_level) {
    (void)res;
    (void)dither_level;
    return LIQ_UNSUPPORTED;
}
const liq_palette* liq_get_palette(liq_result* result) {
    (void)result;
    return NULL;
}
liq_error liq_write_remapped_image(liq_result* result, liq_image* input_image, void* buffer,
                                   size_t buffer_size) {
    (void)result;
    (void)input_image;
    (void)buffer;
    (void)buffer_size;
    return LIQ_UNSUPPORTED;
}
void liq_result_destroy(liq_result* result) {
    (void)result;
}
