/* qsort for the maker module's libimagequant: a stable merge sort.
 *
 * libimagequant sorts arrays whose comparisons tie (colours of the same
 * popularity, vantage-point distances). Debian's glibc 2.36 sorts with a
 * stable merge sort, wasi-libc (musl's smoothsort) does not, and ties came
 * out in another order: the same logo gave another palette in the browser
 * than from intro-make. Any stable sort puts ties where glibc's does, so
 * this one, linked ahead of wasi-libc's, makes the two alike. */
#include <stdlib.h>
#include <string.h>

static void merge_sort(char* base, char* tmp, size_t n, size_t size,
                       int (*compare)(const void*, const void*)) {
    if (n < 2) return;
    const size_t half = n / 2;
    merge_sort(base, tmp, half, size, compare);
    merge_sort(base + half * size, tmp, n - half, size, compare);
    char *a = base, *const a_end = base + half * size;
    char *b = a_end, *const b_end = base + n * size;
    char* out = tmp;
    while (a < a_end && b < b_end) {
        /* The left run's element first on a tie: that is the stability. */
        if (compare(a, b) <= 0) {
            memcpy(out, a, size);
            a += size;
        } else {
            memcpy(out, b, size);
            b += size;
        }
        out += size;
    }
    memcpy(out, a, (size_t)(a_end - a));
    out += a_end - a;
    memcpy(out, b, (size_t)(b_end - b));
    memcpy(base, tmp, n * size);
}

void qsort(void* base, size_t n, size_t size, int (*compare)(const void*, const void*)) {
    if (n < 2 || size == 0) return;
    char* tmp = malloc(n * size);
    if (tmp == NULL) abort();
    merge_sort(base, tmp, n, size, compare);
    free(tmp);
}
