Caligari V00.01ALH             
Unit V0.01 Id 9 Parent 0 Size 00000008
Units 2
PolH V0.08 Id 1 Parent 0 Size 00000536
Name Cube
center 0 0 0
x axis 1 0 0
y axis 0 1 0
z axis 0 0 1
Transform
1 0 0 0
0 1 0 0
0 0 1 0
0 0 0 1
World Vertices 8
0 0 0
1 0 0
1 1 0
0 1 0
0 0 1
1 0 1
1 1 1
0 1 1
Texture Vertices 4
0 0
1 0
1 1
0 1
Faces 6
Face verts 4 flags 0 mat 0
<0,0> <3,1> <2,2> <1,3> 
Face verts 4 flags 0 mat 1
<4,0> <5,1> <6,2> <7,3> 
Face verts 4 flags 0 mat 0
<0,0> <1,1> <5,2> <4,3> 
Face verts 4 flags 0 mat 1
<1,0> <2,1> <6,2> <5,3> 
Face verts 4 flags 0 mat 0
<2,0> <3,1> <7,2> <6,3> 
Face verts 4 flags 0 mat 1
<3,0> <0,1> <4,2> <7,3> 
DrawFlags 0
ObRQ V0.01 Id 10 Parent 1 Size 00000057
Object Radiosity Quality: 0
Object Radiosity Max Area: 0
Mat1 V0.06 Id 2 Parent 1 Size 00000147
mat# 0
shader: phong  facet: auto32
rgb 0.8,0.8,0.8
alpha 1  ka 0.1  ks 0.1  exp 0  ior 1
texture: 12wall one.jpg
offset 0,0  repeats 1,1  flags 2
Mat1 V0.06 Id 3 Parent 1 Size 00000090
mat# 1
shader: phong  facet: auto32
rgb 0.8,0.8,0.8
alpha 1  ka 0.1  ks 0.1  exp 0  ior 1
ShBx V0.01 Id 11 Parent 3 Size 00000075
Shader class: color
Faces 3
World Vertices 99
Texture Vertices 2
Transform
PolH V0.08 Id 4 Parent 0 Size 00000395
Name Tetra
center 0 0 0
x axis 1 0 0
y axis 0 1 0
z axis 0 0 1
Transform
1 0 0 0
0 1 0 3
0 0 1 0
0 0 0 1
World Vertices 4
0 0 0
2 0 0
0 2 0
0 0 2
Texture Vertices 3
0.25 0.75
0.5 0.125
1 0.5
Faces 4
Face verts 3 flags 0 mat 0
<0,0> <2,1> <1,2> 
Face verts 3 flags 0 mat 0
<0,1> <1,2> <3,0> 
Face verts 3 flags 0 mat 1
<1,2> <2,0> <3,1> 
Face verts 3 flags 0 mat 1
<2,0> <0,1> <3,2> 
DrawFlags 0
Mat1 V0.06 Id 5 Parent 4 Size 00000090
mat# 0
shader: phong  facet: auto32
rgb 0.8,0.8,0.8
alpha 1  ka 0.1  ks 0.1  exp 0  ior 1
Mat1 V0.06 Id 6 Parent 4 Size 00000142
mat# 1
shader: phong  facet: auto32
rgb 0.8,0.8,0.8
alpha 1  ka 0.1  ks 0.1  exp 0  ior 1
texture: 8roof.png
offset 0,0  repeats 1,1  flags 2
END  V1.00 Id 0 Parent 0 Size       0
