; PCSTATE.COM: prints the user timer-tick vector and the speaker bits of port 61h, as
; "SSSS:OOOO B" (B = port 61h AND 3), then ends with status 0.
;
; The DOS tests run it before and after a tune program: a tune program must leave the vector as
; it found it and the speaker off, whichever way it ends.

        cpu     8086
        bits    16
        org     0x100

        xor     ax, ax
        mov     es, ax
        mov     ax, [es:0x1C * 4 + 2]
        call    PrintHex
        mov     dl, ':'
        call    PrintChar
        mov     ax, [es:0x1C * 4]
        call    PrintHex
        mov     dl, ' '
        call    PrintChar
        in      al, 0x61
        and     al, 0x03
        add     al, '0'
        mov     dl, al
        call    PrintChar
        mov     ax, 0x4C00
        int     0x21

; AX as four hex digits.
PrintHex:
        mov     cx, 4
.digit:
        push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        push    ax
        and     al, 0x0F
        add     al, '0'
        cmp     al, '9'
        jbe     .print
        add     al, 'A' - '9' - 1
.print:
        mov     dl, al
        call    PrintChar
        pop     ax
        loop    .digit
        ret

; DL to standard output.
PrintChar:
        push    ax
        mov     ah, 0x02
        int     0x21
        pop     ax
        ret
