/*
 * A stand-in for the converter family's Ethernet updater, built with MinGW-w64
 * as a 32-bit Windows console program and run through Wine by
 * scripts/wine-check.sh. It talks to no device: it records how it was started
 * and what it could read, then ends with a chosen status.
 *
 * It is a plain ANSI program (main with char **), as the updater is, so it sees
 * its arguments the way a program that is not Unicode-aware sees them.
 *
 * Record: one block of text lines appended per run to
 *   - the file named by TESSORA_STAND_IN_RECORD (a Windows path), or else
 *   - "stand-in-record.txt" beside its own .exe.
 * Lines (values after the first '='):
 *   === run
 *   argc=N
 *   argv[I]=TEXT          the argument's bytes as received (ANSI code page)
 *   argv_hex[I]=HEX       the same bytes in hex
 *   cmdline_utf8=TEXT     the Unicode command line, as UTF-8
 *   acp=N                 the ANSI code page
 *   cwd=TEXT
 *   file[I]=ok size=N sha256=HEX     for every argument from the 7th on
 *   file[I]=error errno=N lasterror=N text=TEXT
 *   exit=N
 *   === end
 *
 * Environment:
 *   TESSORA_STAND_IN_EXIT      exit status (decimal, default 0)
 *   TESSORA_STAND_IN_SLEEP_MS  wait this long before ending (default 0), so a
 *                              run can be stopped from outside
 *   TESSORA_STAND_IN_OUTPUT    when set, also print a line to stdout and stderr
 */
#include <windows.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- SHA-256 (FIPS 180-4), small and self-contained ---- */

typedef struct {
    uint32_t h[8];
    uint64_t length;
    unsigned char block[64];
    size_t used;
} Sha256;

static const uint32_t sha256_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

static uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

static void sha256_init(Sha256 *s)
{
    static const uint32_t h0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(s->h, h0, sizeof h0);
    s->length = 0;
    s->used = 0;
}

static void sha256_block(Sha256 *s, const unsigned char *p)
{
    uint32_t w[64], a, b, c, d, e, f, g, h;
    int i;
    for (i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    a = s->h[0]; b = s->h[1]; c = s->h[2]; d = s->h[3];
    e = s->h[4]; f = s->h[5]; g = s->h[6]; h = s->h[7];
    for (i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + sha256_k[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g; g = f; f = e; e = d + t1;
        d = c; c = b; b = a; a = t1 + t2;
    }
    s->h[0] += a; s->h[1] += b; s->h[2] += c; s->h[3] += d;
    s->h[4] += e; s->h[5] += f; s->h[6] += g; s->h[7] += h;
}

static void sha256_update(Sha256 *s, const unsigned char *p, size_t n)
{
    s->length += n;
    while (n > 0) {
        size_t take = 64 - s->used;
        if (take > n)
            take = n;
        memcpy(s->block + s->used, p, take);
        s->used += take;
        p += take;
        n -= take;
        if (s->used == 64) {
            sha256_block(s, s->block);
            s->used = 0;
        }
    }
}

static void sha256_hex(Sha256 *s, char out[65])
{
    uint64_t bits = s->length * 8;
    unsigned char pad = 0x80, zero = 0, len[8];
    int i;
    sha256_update(s, &pad, 1);
    while (s->used != 56)
        sha256_update(s, &zero, 1);
    for (i = 0; i < 8; ++i)
        len[i] = (unsigned char)(bits >> (56 - 8 * i));
    sha256_update(s, len, 8);
    for (i = 0; i < 8; ++i)
        sprintf(out + 8 * i, "%08lx", (unsigned long)s->h[i]);
    out[64] = '\0';
}

/* ---- the record ---- */

static FILE *open_record(void)
{
    const char *named = getenv("TESSORA_STAND_IN_RECORD");
    wchar_t path[MAX_PATH + 32];
    DWORD n;
    wchar_t *slash;
    if (named != NULL && named[0] != '\0')
        return fopen(named, "ab");
    /* Beside the .exe, found through its Unicode name so that any folder works. */
    n = GetModuleFileNameW(NULL, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return NULL;
    slash = wcsrchr(path, L'\\');
    if (slash == NULL)
        return NULL;
    wcscpy(slash + 1, L"stand-in-record.txt");
    return _wfopen(path, L"ab");
}

static void put_hex(FILE *f, const unsigned char *p, size_t n)
{
    size_t i;
    for (i = 0; i < n; ++i)
        fprintf(f, "%02x", p[i]);
}

static void put_utf8(FILE *f, const wchar_t *text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    char *buffer;
    if (n <= 0)
        return;
    buffer = malloc((size_t)n);
    if (buffer == NULL)
        return;
    WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, n, NULL, NULL);
    fputs(buffer, f);
    free(buffer);
}

/* Line breaks inside an argument would split a record line: show them escaped. */
static void put_text(FILE *f, const char *text)
{
    for (; *text != '\0'; ++text) {
        if (*text == '\n')
            fputs("\\n", f);
        else if (*text == '\r')
            fputs("\\r", f);
        else
            fputc(*text, f);
    }
}

static void record_file(FILE *f, int index, const char *name)
{
    FILE *in;
    Sha256 sha;
    unsigned char buffer[4096];
    size_t n;
    unsigned long long size = 0;
    char hex[65];

    SetLastError(0);
    errno = 0;
    in = fopen(name, "rb");
    if (in == NULL) {
        int saved_errno = errno;
        DWORD last_error = GetLastError();
        fprintf(f, "file[%d]=error errno=%d lasterror=%lu text=%s\n", index, saved_errno,
                (unsigned long)last_error, strerror(saved_errno));
        return;
    }
    sha256_init(&sha);
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        sha256_update(&sha, buffer, n);
        size += n;
    }
    if (ferror(in)) {
        fprintf(f, "file[%d]=error errno=%d lasterror=%lu text=read failed\n", index, errno,
                (unsigned long)GetLastError());
        fclose(in);
        return;
    }
    fclose(in);
    sha256_hex(&sha, hex);
    fprintf(f, "file[%d]=ok size=%llu sha256=%s\n", index, size, hex);
}

int main(int argc, char **argv)
{
    const char *exit_text = getenv("TESSORA_STAND_IN_EXIT");
    const char *sleep_text = getenv("TESSORA_STAND_IN_SLEEP_MS");
    int status = exit_text != NULL ? atoi(exit_text) : 0;
    FILE *f = open_record();
    char cwd[MAX_PATH + 1];
    int i;

    if (getenv("TESSORA_STAND_IN_OUTPUT") != NULL) {
        printf("stand-in: %d arguments\n", argc - 1);
        fprintf(stderr, "stand-in: message on standard error\n");
        fflush(stdout);
    }
    if (f == NULL) {
        fprintf(stderr, "stand-in: cannot open the record file\n");
        return 120;
    }
    fprintf(f, "=== run\nargc=%d\n", argc);
    for (i = 0; i < argc; ++i) {
        fprintf(f, "argv[%d]=", i);
        put_text(f, argv[i]);
        fprintf(f, "\nargv_hex[%d]=", i);
        put_hex(f, (const unsigned char *)argv[i], strlen(argv[i]));
        fputc('\n', f);
    }
    fputs("cmdline_utf8=", f);
    put_utf8(f, GetCommandLineW());
    fprintf(f, "\nacp=%u\n", GetACP());
    if (GetCurrentDirectoryA(sizeof cwd, cwd) > 0)
        fprintf(f, "cwd=%s\n", cwd);
    /* The firmware file and the configuration image are the 7th and 8th arguments. */
    for (i = 7; i < argc; ++i)
        record_file(f, i, argv[i]);
    fflush(f);

    if (sleep_text != NULL && atoi(sleep_text) > 0) {
        fputs("sleeping\n", f);
        fflush(f);
        Sleep((DWORD)atoi(sleep_text));
    }
    fprintf(f, "exit=%d\n=== end\n", status);
    fclose(f);
    return status;
}
