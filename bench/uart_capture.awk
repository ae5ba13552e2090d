# A capture file of UART traffic for the decode benchmarks: 9600 baud 8N1 on CH1, 10 us per
# sample, a text sent over and over with two idle bits between characters; a clear bit is the
# high level. Run: awk -v n=SAMPLES -f bench/uart_capture.awk >FILE (with LC_ALL=C).
BEGIN {
  printf "WVFM\r\n%10.3f\r\n", 10
  text = "Hello, wavecap! The quick brown fox jumps over the lazy dog. 0123456789 "
  for (c = 0; c < 256; c++) code[sprintf("%c", c)] = c
  bit = 1e6 / 9600
  for (i = 0; i < n; i++) {
    t = i * 10
    k = int(t / bit)          # the bit of the line
    ch = int(k / 12); b = k % 12
    v = code[substr(text, ch % length(text) + 1, 1)]
    level = 1
    if (b == 2) level = 0                                   # start bit
    else if (b >= 3 && b <= 10) level = int(v / 2 ^ (b - 3)) % 2
    printf "%d\r\n", level ? 128 : 192
  }
}
