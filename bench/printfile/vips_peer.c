/* The peer of the print-file benchmark: the same design to five 1-bit ink planes at printer
 * resolution as one lazy libvips pipeline. Sequential PNG load, nearest-neighbour resize to printer
 * resolution, sRGB to CMYK with the alpha carried as a fifth band (the white ink), an 8 x 8 ordered
 * threshold per band, and vips_sink_disc into a packer that writes the five planes to one file.
 * Usage: vips_peer <design.png> <out file> <x scale> <y scale>
 */
#include <vips/vips.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct
{
    FILE* out;
    int width;
    int bands;
    unsigned char* row; /* one packed plane row */
} Packer;

/* Regions arrive top to bottom, each the full width: every band of every row becomes one packed
 * plane row. */
static int Pack(VipsRegion* region, VipsRect* area, void* a)
{
    Packer* p = (Packer*)a;
    const VipsRect* r = area;
    const int bytes = (r->width + 7) / 8;
    for (int y = 0; y < r->height; ++y) {
        const VipsPel* in = VIPS_REGION_ADDR(region, r->left, r->top + y);
        for (int b = 0; b < p->bands; ++b) {
            memset(p->row, 0, (size_t)bytes);
            for (int x = 0; x < r->width; ++x)
                if (in[x * p->bands + b])
                    p->row[x >> 3] |= (unsigned char)(0x80 >> (x & 7));
            if (fwrite(p->row, 1, (size_t)bytes, p->out) != (size_t)bytes)
                return -1;
        }
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: %s design.png out xscale yscale\n", argv[0]);
        return 2;
    }
    if (VIPS_INIT(argv[0]))
        vips_error_exit(NULL);
    const double xs = atof(argv[3]), ys = atof(argv[4]);
    VipsImage* in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_SEQUENTIAL, NULL);
    if (!in)
        vips_error_exit(NULL);
    VipsImage *big, *cmyk, *tile, *matrix, *dots;
    if (vips_resize(in, &big, xs, "vscale", ys, "kernel", VIPS_KERNEL_NEAREST, NULL))
        vips_error_exit(NULL);
    /* sRGB to CMYK; the alpha band rides along as the fifth band. */
    if (vips_icc_transform(big, &cmyk, "cmyk", "input_profile", "srgb", "intent", VIPS_INTENT_RELATIVE, NULL))
        vips_error_exit(NULL);
    /* A Bayer 8 x 8 threshold matrix, replicated over the page. */
    static const int kBayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
                                     {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
                                     {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
                                     {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    unsigned char cells[64];
    for (int i = 0; i < 64; ++i)
        cells[i] = (unsigned char)(kBayer[i / 8][i % 8] * 4 + 2);
    tile = vips_image_new_from_memory_copy(cells, sizeof cells, 8, 8, 1, VIPS_FORMAT_UCHAR);
    if (!tile || vips_replicate(tile, &matrix, (cmyk->Xsize + 7) / 8, (cmyk->Ysize + 7) / 8, NULL))
        vips_error_exit(NULL);
    VipsImage* cropped;
    if (vips_crop(matrix, &cropped, 0, 0, cmyk->Xsize, cmyk->Ysize, NULL))
        vips_error_exit(NULL);
    if (vips_relational(cmyk, cropped, &dots, VIPS_OPERATION_RELATIONAL_MORE, NULL))
        vips_error_exit(NULL);
    Packer p;
    p.out = fopen(argv[2], "wb");
    p.width = dots->Xsize;
    p.bands = dots->Bands;
    p.row = malloc((size_t)(dots->Xsize + 7) / 8);
    if (!p.out || !p.row)
        return 1;
    if (vips_sink_disc(dots, Pack, &p))
        vips_error_exit(NULL);
    if (fclose(p.out) != 0)
        return 1;
    printf("%d x %d, %d planes\n", dots->Xsize, dots->Ysize, dots->Bands);
    free(p.row);
    g_object_unref(dots);
    g_object_unref(cropped);
    g_object_unref(matrix);
    g_object_unref(tile);
    g_object_unref(cmyk);
    g_object_unref(big);
    g_object_unref(in);
    vips_shutdown();
    return 0;
}
