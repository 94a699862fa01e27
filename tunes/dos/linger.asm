; LINGER.COM: waits eight clock ticks (about 0.44 s), then ends with status 0.
;
; The DOS tests run it after a tune program so that DOSBox has played out the last of the
; tune's sound before it is told to leave, and before anything sounds so that DOSBox's mixer
; has settled after its start. It only reads the BIOS tick count at 0040:006Ch.

        cpu     8086
        bits    16
        org     0x100

        mov     ax, 0x40
        mov     es, ax
        mov     cx, 8
tick:
        mov     ax, [es:0x6C]
same:
        cmp     ax, [es:0x6C]
        je      same
        loop    tick
        mov     ax, 0x4C00
        int     0x21
