; KEYS.COM TEXT: puts TEXT into the BIOS keyboard buffer, as if the SysOp had typed it before the
; next program starts; "~" stands for Enter. At most 15 keys fit. Ends with status 0.

        cpu     386
        bits    16
        org     0x100

        mov     si, 0x81
        mov     cl, [0x80]
        xor     ch, ch
        jcxz    .done
.skip:                                ; the blank after the program's name
        cmp     byte [si], ' '
        jne     .next
        inc     si
        loop    .skip
        jmp     .done
.next:
        push    cx
        lodsb
        mov     cl, al
        mov     ch, 0
        cmp     al, '~'
        jne     .stuff
        mov     cx, 0x1C0D            ; Enter: scan code 1Ch, CR
.stuff:
        mov     ah, 0x05
        int     0x16
        pop     cx
        loop    .next
.done:
        mov     ax, 0x4C00
        int     0x21
