; SCREEN.COM: writes the text screen to standard output: the 2000 characters of the 80 x 25
; screen of page 0, row by row, then the cursor's row and column as two bytes. Ends with
; status 0.
;
; The DOS tests run it after a tune program to see where the banner went.

        cpu     8086
        bits    16
        org     0x100

        push    cs
        pop     es
        mov     di, buffer
        mov     ax, 0xB800
        mov     ds, ax
        xor     si, si
        mov     cx, 80 * 25
        cld
copy:
        lodsb                       ; the character; its attribute is skipped
        stosb
        inc     si
        loop    copy

        mov     ah, 0x03            ; cursor of page 0: DH row, DL column
        xor     bh, bh
        int     0x10
        mov     [es:di], dh
        mov     [es:di+1], dl

        push    cs
        pop     ds
        mov     ah, 0x40            ; write to standard output
        mov     bx, 1
        mov     cx, 80 * 25 + 2
        mov     dx, buffer
        int     0x21
        mov     ax, 0x4C00
        int     0x21

buffer:
