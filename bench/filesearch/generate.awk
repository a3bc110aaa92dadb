# Writes LINES lines of ordinary text with line-feed line ends, about 100
# bytes each; every EVERY-th line (100 unless given; 0: none) holds the
# search word, in one of three spellings, somewhere in it.
BEGIN {
  every = EVERY == "" ? 100 : EVERY + 0
  n = split("the of and to in is was for on that with as by at from this " \
            "be are or an it not which have has had were but all their can " \
            "system file report value records number table library search " \
            "program directory volume printer network session archive " \
            "output input status control message profile quarterly budget", words, " ")
  split("needle Needle NEEDLE", spellings, " ")
  srand(20261222)
  for (i = 1; i <= LINES; i++) {
    want = 60 + int(rand() * 80)
    line = words[1 + int(rand() * n)]
    while (length(line) < want) line = line " " words[1 + int(rand() * n)]
    if (every > 0 && i % every == 0) {
      cut = index(substr(line, 30), " ") + 29
      line = substr(line, 1, cut) spellings[1 + int(i / every) % 3] substr(line, cut)
    }
    print line
  }
}
